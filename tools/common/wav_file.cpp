#include "wav_file.h"

#include <cstring>

#include "player.h"

namespace {

void StoreLE(unsigned char* at, uint32_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) at[i] = static_cast<unsigned char>(value >> (8 * i));
}

}  // namespace

void BuildWavHeader(uint32_t dataBytes, unsigned char header[kWavHeaderBytes]) {
  std::memcpy(header, "RIFF", 4);
  StoreLE(header + 4, 36 + dataBytes, 4);
  std::memcpy(header + 8, "WAVEfmt ", 8);
  StoreLE(header + 16, 16, 4);          // size of the format chunk
  StoreLE(header + 20, 1, 2);           // PCM
  StoreLE(header + 22, 2, 2);           // channels
  StoreLE(header + 24, kOutputRate, 4);      // frames per second
  StoreLE(header + 28, kOutputRate * 4, 4);  // bytes per second
  StoreLE(header + 32, 4, 2);           // bytes per frame
  StoreLE(header + 34, 16, 2);          // bits per sample
  std::memcpy(header + 36, "data", 4);
  StoreLE(header + 40, dataBytes, 4);
}

void EncodeSamplesLE(const int16_t* samples, size_t count, unsigned char* out) {
  for (size_t i = 0; i < count; ++i) StoreLE(out + 2 * i, static_cast<uint16_t>(samples[i]), 2);
}
