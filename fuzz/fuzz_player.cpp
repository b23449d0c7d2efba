// libFuzzer target: an arbitrary image through the checked loader, then a few
// seconds of playback. Nothing may crash, hang or touch memory out of bounds.
// Where the checked load repaired nothing that the program's own path could
// not play safely, that path must render the image bit for bit the same.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "player.h"

namespace {

// About 2.2 s: long enough for speed and tempo changes, jumps and loops.
constexpr int kBlocks = 200;
int16_t g_Checked[kBlocks * kBlockSamples];
int16_t g_Program[kBlocks * kBlockSamples];

void RenderInto(int16_t* out) {
  StartPlayer();
  for (int b = 0; b < kBlocks; ++b) FillAudioBlock(out + kBlockSamples * b);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string message;
  if (LoadModuleImage(data, size, &message)) {
    RenderInto(g_Checked);
    const bool mended = message.find("song length") != std::string::npos ||
                        message.find("name a sample above") != std::string::npos;
    if (!mended) {
      LoadModuleFromImage(data, size);
      RenderInto(g_Program);
      if (std::memcmp(g_Checked, g_Program, sizeof g_Checked) != 0) std::abort();
    }
  }
  ReleaseModule();
  return 0;
}
