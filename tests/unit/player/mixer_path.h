// Mixer tests run on both mixing paths: the vector runs this machine takes and
// the plain loops that builds without them (Windows' runs, the browser) take.
#pragma once

#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "player.h"

// Sets a mixer path for one test and puts back the one before.
class MixerPathScope {
 public:
  explicit MixerPathScope(MixerPath path) : previous_(SetMixerPath(path)) {}
  ~MixerPathScope() { SetMixerPath(previous_); }
  MixerPathScope(const MixerPathScope&) = delete;
  MixerPathScope& operator=(const MixerPathScope&) = delete;

 private:
  MixerPath previous_;
};

inline const char* MixerPathName(MixerPath path) { return path == MixerPath::kPlain ? "Plain" : "Fastest"; }
inline void PrintTo(MixerPath path, std::ostream* out) { *out << MixerPathName(path); }

inline auto BothMixerPaths() { return ::testing::Values(MixerPath::kFastest, MixerPath::kPlain); }
