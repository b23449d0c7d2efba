// libFuzzer target: an arbitrary image through the checked loader, then a few
// seconds of playback. Nothing may crash, hang or touch memory out of bounds.
#include <cstddef>
#include <cstdint>
#include <string>

#include "player.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string message;
  if (LoadModuleImage(data, size, &message)) {
    StartPlayer();
    int16_t out[960];
    // About 2.2 s: long enough for speed and tempo changes, jumps and loops.
    for (int b = 0; b < 200; ++b) FillAudioBlock(out);
  }
  ReleaseModule();
  return 0;
}
