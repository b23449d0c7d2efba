// libFuzzer target: brimora-modplay's reading of a file from outside. The
// format gate judges any bytes; what it admits is laid out both ways (the
// demo's reading and the true layout, FLT8's pairs rewritten) and loaded.
// Nothing may crash or read out of bounds, a rewritten image must load, and
// the tool's layout never leaves the image longer than the file.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "module_judge.h"
#include "module_layout.h"
#include "player.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::vector<unsigned char> file(data, data + size);
  if (JudgeModuleImage(file.data(), file.size())) return 0;
  for (const PlayStyle style : {PlayStyle::kDemo, PlayStyle::kClassic}) {
    const PreparedModule prepared = PrepareModule(file, style);
    if (style == PlayStyle::kDemo && prepared.image.size() > file.size()) std::abort();
    std::string message;
    if (!LoadModuleImage(prepared.image.data(), prepared.image.size(), &message)) std::abort();
    (void)PeersTimingOf(file);
  }
  ReleaseModule();
  return 0;
}
