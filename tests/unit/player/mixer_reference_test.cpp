// The mixer against a plain, frame-by-frame model of the same rules, on many
// random channel states: its run-length passes, unrolled runs and loop folding
// must give the same samples and positions as stepping one frame at a time,
// on the vector path and on the plain one alike.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

#include "mixer_path.h"
#include "module_builder.h"
#include "player.h"

namespace {

// One channel, one frame at a time; the open cases as documented in mixer.cpp.
void ReferenceMixChannel(ChannelState& ch, int16_t* dest, int32_t n) {
  if (ch.sampleNumber <= 0) return;
  const ModuleSample& smp = g_PlayerState.samples[ch.sampleNumber];
  if (smp.dataLength == 0) return;
  const float stepF = ch.frequency * 1024.0f / static_cast<float>(kOutputRate);
  // Written as negated comparisons so that a NaN step also returns. Steps are in 1/1024 of a
  // sample byte; below 1 the position would never move. The early returns leave the position as it
  // was.
  if (!(stepF >= 1.0f) || !(stepF < 1073741824.0f)) return;
  const int64_t step = static_cast<int64_t>(stepF);
  const int64_t loopEnd = smp.loopEnd * 1024LL, loopLength = smp.loopLength * 1024LL, end = smp.length * 1024LL;
  const int32_t volume = std::clamp(ch.mixVolume, 0, 64);
  int64_t pos = std::max(ch.position, 0);
  for (int32_t j = 0; j < n; ++j) {
    // 2048 is two bytes in position units. A sample whose loop ends at byte 2 or earlier counts as
    // unlooped and plays to its end.
    if (loopEnd > 2048) {
      // Folding happens before a read, not after the step, so a position may be left past the loop
      // end until the next call.
      if (pos >= loopEnd) {
        if (pos - loopLength >= 0 && pos - loopLength < loopEnd) {
          pos -= loopLength;
        } else {
          // Taken when one loop length back is not enough. In bytes, with loop end 30 and length
          // 20, position 75 would only reach 55, so it becomes 10 + 65 % 20 = 15. The start is
          // held at 0 for a loop longer than its end, and an empty loop stops the channel before
          // the modulo.
          const int64_t start = std::max<int64_t>(loopEnd - loopLength, 0);
          if (loopLength <= 0 || loopEnd - start <= 0) break;
          pos = start + (pos - start) % (loopEnd - start);
        }
      }
    } else if (pos >= end) {
      break;
    }
    const int32_t byte = static_cast<int8_t>(smp.data[pos >> 10]);
    // The sum is taken modulo 2^16, without saturation.
    dest[j] = static_cast<int16_t>(static_cast<uint16_t>(dest[j]) + static_cast<uint16_t>(volume * byte));
    pos += step;
  }
  ch.position = static_cast<int32_t>(pos);
}

}  // namespace

class MixerReference : public ::testing::TestWithParam<MixerPath> {};

TEST_P(MixerReference, RandomChannelStatesMixLikeTheFrameByFrameModel) {
  const MixerPathScope path(GetParam());
  // The fixed seed repeats the same states on each run with the same standard library.
  std::mt19937 rng(20261215);
  auto pick = [&rng](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
  for (int round = 0; round < 40; ++round) {
    TestModule m;
    m.orders = {0};
    m.tag = "8CHN";
    m.channels = 8;
    for (int s = 1; s <= 6; ++s) {
      const int length = 2 * pick(0, 600);
      TestSample smp = RampSample(length, 64, 2 * pick(0, 400), 2 * pick(0, 300));
      // Random bytes replace the ramp, so that a read at a wrong position is likely to show.
      for (auto& b : smp.data) b = static_cast<uint8_t>(pick(0, 255));
      m.samples[s] = smp;
    }
    LoadTestModule(m);
    StartPlayer();
    for (int stretch = 0; stretch < 25; ++stretch) {
      for (int c = 0; c < 8; ++c) {
        ChannelState& ch = g_PlayerState.channels[c];
        // In the four stretches between, positions carry over, which tests resuming in mid-sample
        // and past a loop end.
        if (stretch % 5 == 0) {  // new note now and then; otherwise positions run on
          ch.sampleNumber = pick(0, 7);  // 7: an empty slot
          // One time in four it starts anywhere up to byte 1500, beyond the longest sample of 1200
          // bytes.
          ch.position = pick(0, 3) == 0 ? pick(0, 1500) * 1024 + pick(0, 1023) : 0;
          ch.mixVolume = pick(-4, 68);
        }
        // Kinds 0 to 3 are the edge cases: no step, NaN, very slow and very fast; the rest are
        // ordinary periods.
        const int kind = pick(0, 9);
        ch.frequency = kind == 0   ? 0.0f
                       : kind == 1 ? std::nanf("")
                       : kind == 2 ? static_cast<float>(pick(40, 50))
                       : kind == 3 ? static_cast<float>(pick(100000, 3579545))
                                   : 3579545.25f / static_cast<float>(pick(54, 1200));
      }
      const int32_t n = pick(0, kBlockFrames);
      // Copied before mixing, because MixChannels moves the positions on; the model then advances
      // the copies from the same start.
      std::vector<ChannelState> before(g_PlayerState.channels, g_PlayerState.channels + 8);
      MixChannels(g_MixLeft, g_MixRight, n);
      // The model adds onto zeros, so MixChannels must not keep anything from the previous
      // stretch. The extra element keeps the vectors non-empty when n is 0.
      std::vector<int16_t> left(static_cast<size_t>(n) + 1, 0), right(static_cast<size_t>(n) + 1, 0);
      for (int c = 0; c < 8; ++c)
        ReferenceMixChannel(before[static_cast<size_t>(c)], (c % 4 == 0 || c % 4 == 3) ? left.data() : right.data(), n);
      for (int32_t j = 0; j < n; ++j) {
        ASSERT_EQ(g_MixLeft[j], left[static_cast<size_t>(j)]) << "round " << round << " stretch " << stretch << " frame " << j;
        ASSERT_EQ(g_MixRight[j], right[static_cast<size_t>(j)]) << "round " << round << " stretch " << stretch << " frame " << j;
      }
      // A wrong position might not be heard until a later stretch, so it is compared at once.
      for (int c = 0; c < 8; ++c)
        ASSERT_EQ(g_PlayerState.channels[c].position, before[static_cast<size_t>(c)].position)
            << "round " << round << " stretch " << stretch << " channel " << c;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Paths, MixerReference, BothMixerPaths(),
                         [](const ::testing::TestParamInfo<MixerPath>& info) { return MixerPathName(info.param); });
