// The one WAV layout the tools write: canonical 44-byte header, PCM, the
// player's output (kOutputRate frames a second, player.h), 16-bit, two
// interleaved channels (left first), little-endian.
#ifndef BRIMORA_TOOLS_COMMON_WAV_FILE_H
#define BRIMORA_TOOLS_COMMON_WAV_FILE_H

#include <cstddef>
#include <cstdint>

constexpr size_t kWavHeaderBytes = 44;
// The RIFF size field (data + 36) must fit 32 bits.
constexpr uint64_t kWavMaxDataBytes = 0xFFFFFFFFull - 36;

// Fills the header for `dataBytes` bytes of sample data.
void BuildWavHeader(uint32_t dataBytes, unsigned char header[kWavHeaderBytes]);

// Stores `count` signed 16-bit samples little-endian into out (2 * count bytes).
void EncodeSamplesLE(const int16_t* samples, size_t count, unsigned char* out);

#endif
