// libFuzzer target: brimora-modplay --check on any admitted file, both ways
// followed for a few seconds. Nothing may crash or hang, and a module with
// nothing to report must render the same samples, to the bit, the demo's way
// and the classic way over the span the check followed.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "classic_flow.h"
#include "module_check.h"
#include "module_layout.h"
#include "playback.h"
#include "player.h"

namespace {

constexpr int kBlocks = 150;  // about 1.6 s
int16_t g_Demo[kBlocks * kBlockSamples];
int16_t g_Classic[kBlocks * kBlockSamples];

void Render(const std::vector<unsigned char>& file, PlayStyle style, int16_t* out) {
  const PreparedModule prepared = PrepareModule(file, style);
  std::string message;
  if (!LoadModuleImage(prepared.image.data(), prepared.image.size(), &message)) std::abort();
  ClassicPrepare(prepared.image);
  PlaybackOptions options;
  options.style = style;
  options.vblank = style == PlayStyle::kClassic && PeersTimingOf(file).vblank;  // as the check times it
  Playback playback(options);
  playback.Start(0);
  for (int b = 0; b < kBlocks; ++b) playback.Block(out + kBlockSamples * b, nullptr, nullptr);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::vector<unsigned char> file(data, data + size);
  ModuleCheck check;
  std::string message;
  if (!CheckModuleFile(file, static_cast<int64_t>(kBlocks) * kBlockFrames, &check, &message)) return 0;
  if (!check.findings.empty()) return 0;
  Render(file, PlayStyle::kDemo, g_Demo);
  Render(file, PlayStyle::kClassic, g_Classic);
  if (std::memcmp(g_Demo, g_Classic, sizeof g_Demo) != 0) std::abort();
  ReleaseModule();
  return 0;
}
