/*
 * Streams a run of the player's blocks into a WAV file, one block in memory at a time. The header
 * goes first, so the data size is worked out from the span before any block is rendered. The
 * output file ends either committed or, after a failed write, discarded.
 */
#include "capture_music.h"

#include <cstdint>

#include "output_file.h"
#include "player.h"
#include "wav_file.h"

bool WriteCaptureMusic(const std::string& path, const MusicSpan& span, std::string* error) {
  const uint64_t dataBytes = static_cast<uint64_t>(span.blockCount) * kBlockBytes;
  if (dataBytes > kWavMaxDataBytes) {
    *error = "the music of this capture is too long for a WAV file (4 GiB)";
    return false;
  }
  unsigned char header[kWavHeaderBytes];
  BuildWavHeader(static_cast<uint32_t>(dataBytes), header);

  OutputFile file;
  if (!OpenOutputFile(path, &file, error)) return false;
  bool ok = WriteOutputFile(&file, header, sizeof header, error);

  LoadModule();
  StartPlayer();
  int16_t samples[kBlockSamples] = {};
  unsigned char bytes[kBlockBytes];
  const int64_t endBlock = span.firstBlock + span.blockCount;
  // The player starts at the song's beginning, so earlier blocks are rendered and dropped to bring
  // it to firstBlock: with firstBlock 10 and blockCount 5, 15 are rendered and 10 to 14 written.
  for (int64_t block = 0; ok && block < endBlock; ++block) {
    FillAudioBlock(samples);
    if (block < span.firstBlock) continue;
    EncodeSamplesLE(samples, kBlockSamples, bytes);
    ok = WriteOutputFile(&file, bytes, sizeof bytes, error);
  }
  ReleaseModule();
  if (!ok) {
    DiscardOutputFile(&file);
    return false;
  }
  return CommitOutputFile(&file, error);
}
