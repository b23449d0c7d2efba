#include "capture_music.h"

#include <cstdint>

#include "output_file.h"
#include "player.h"

namespace {

constexpr uint32_t kBlockBytes = 480 * 4;

void StoreLE(unsigned char* at, uint32_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) at[i] = static_cast<unsigned char>(value >> (8 * i));
}

}  // namespace

bool WriteCaptureMusic(const std::string& path, const MusicSpan& span, std::string* error) {
  const uint64_t dataBytes = static_cast<uint64_t>(span.blockCount) * kBlockBytes;
  if (dataBytes > 0xFFFFFFFFull - 36) {
    *error = "the music of this capture is too long for a WAV file (4 GiB)";
    return false;
  }

  // RIFF header of a canonical 44-byte PCM WAV: 2 channels, 44,100 Hz, 16 bits.
  unsigned char header[44] = {'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'A', 'V', 'E', 'f', 'm', 't', ' '};
  StoreLE(header + 4, static_cast<uint32_t>(36 + dataBytes), 4);
  const uint32_t format[][2] = {{16, 4}, {1, 2}, {2, 2}, {44100, 4}, {44100 * 4, 4}, {4, 2}, {16, 2}};
  unsigned char* at = header + 16;
  for (const auto& field : format) {
    StoreLE(at, field[0], static_cast<int>(field[1]));
    at += field[1];
  }
  StoreLE(at, 0x61746164u, 4);  // "data"
  StoreLE(at + 4, static_cast<uint32_t>(dataBytes), 4);

  PendingFile file;
  if (!OpenPendingFile(path, &file, error)) return false;
  bool ok = AppendPendingFile(&file, header, sizeof header, error);

  LoadModule();
  StartPlayer();
  int16_t samples[480 * 2] = {};
  unsigned char bytes[kBlockBytes];
  const int64_t endBlock = span.firstBlock + span.blockCount;
  for (int64_t block = 0; ok && block < endBlock; ++block) {
    FillAudioBlock(samples);
    if (block < span.firstBlock) continue;
    for (int i = 0; i < 480 * 2; ++i) StoreLE(bytes + 2 * i, static_cast<uint16_t>(samples[i]), 2);
    ok = AppendPendingFile(&file, bytes, sizeof bytes, error);
  }
  ReleaseModule();
  if (!ok) {
    DiscardPendingFile(&file);
    return false;
  }
  return CommitPendingFile(&file, error);
}
