/*
 * Changes the level and stereo width of finished 16-bit blocks and counts the samples that had to
 * be clipped. Configure sets the factors and restarts the counts, Apply adds to them block by
 * block, and Report sums them up.
 */
#include "output_shaping.h"

#include <cmath>
#include <cstdio>

void OutputShaping::Configure(double gainDb, int stereoPercent) {
  active_ = gainDb != 0.0 || stereoPercent != 100;
  // Decibels of amplitude: -20 dB gives a factor of 0.1, and 0 dB gives 1.
  gain_ = std::pow(10.0, gainDb / 20.0);
  width_ = stereoPercent / 100.0;
  clipped_ = 0;
  shaped_ = 0;
}

namespace {

// Rounds before testing the range, so 32767.4 fits and is not counted, while 32767.5 becomes 32768
// and is.
int16_t Clip(double value, uint64_t* clipped) {
  const long rounded = std::lround(value);
  if (rounded > 32767) {
    ++*clipped;
    return 32767;
  }
  if (rounded < -32768) {
    ++*clipped;
    return -32768;
  }
  return static_cast<int16_t>(rounded);
}

}  // namespace

void OutputShaping::Apply(int16_t* samples, int32_t frames) {
  for (int32_t i = 0; i < frames; ++i) {
    const double left = samples[2 * i];
    const double right = samples[2 * i + 1];
    // The middle stays; the difference between the sides is scaled.
    const double middle = (left + right) / 2.0;
    // With left 1000, right 200 and a width of 50 %, the middle is 600 and the side 200, giving
    // 800 and 400.
    const double side = (left - right) / 2.0 * width_;
    samples[2 * i] = Clip((middle + side) * gain_, &clipped_);
    samples[2 * i + 1] = Clip((middle - side) * gain_, &clipped_);
  }
  shaped_ += 2u * static_cast<uint64_t>(frames > 0 ? frames : 0);
}

std::string OutputShaping::Report() const {
  if (!active_) return "";
  char text[96];
  std::snprintf(text, sizeof text, "clipped: %llu of %llu samples (%.3f %%)", static_cast<unsigned long long>(clipped_),
                static_cast<unsigned long long>(shaped_),
                shaped_ > 0 ? 100.0 * static_cast<double>(clipped_) / static_cast<double>(shaped_) : 0.0);
  return text;
}
