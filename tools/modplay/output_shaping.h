// --gain and --stereo: a change of level and of stereo width applied to the
// player's finished blocks, after its own mix.
#ifndef BRIMORA_TOOLS_MODPLAY_OUTPUT_SHAPING_H
#define BRIMORA_TOOLS_MODPLAY_OUTPUT_SHAPING_H

#include <cstdint>
#include <string>

class OutputShaping {
 public:
  // gainDb: level change in decibels. stereoPercent: the width of the stereo
  // image, 100 being the player's own, 0 mono (both sides the middle), 200
  // the difference between the sides doubled.
  void Configure(double gainDb, int stereoPercent);
  // False for 0 dB and 100 %: then Apply is never needed and the output stays
  // the player's own to the bit.
  bool Active() const { return active_; }
  // Changes `frames` interleaved stereo frames in place; results beyond the
  // 16-bit range are clipped and counted. Allocates nothing.
  void Apply(int16_t* samples, int32_t frames);
  uint64_t clippedSamples() const { return clipped_; }
  uint64_t shapedSamples() const { return shaped_; }
  // "clipped: N of M samples (P %)", or "" when not active.
  std::string Report() const;

 private:
  bool active_ = false;
  double gain_ = 1.0;
  double width_ = 1.0;
  uint64_t clipped_ = 0;
  uint64_t shaped_ = 0;
};

#endif
