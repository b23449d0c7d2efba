// MixChannels and FillAudioBlock on channels set up by hand.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <limits>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "mixer_path.h"
#include "player_fixture.h"

namespace {

constexpr float kStep1024 = static_cast<float>(kOutputRate);  // frequency for a step of exactly one byte

// Loads a module whose sample slot s holds `samples[s]`, starts the player and
// puts channel 0 on sample 1 with mix volume 1 (so outputs show the bytes read).
void SetUpChannel(const TestSample& sample, float frequency, int32_t position = 0, int channels = 4) {
  TestModule m;
  m.orders = {0};
  m.channels = channels;
  m.tag = channels == 8 ? "8CHN" : channels == 6 ? "6CHN" : "M.K.";
  m.samples[1] = sample;
  LoadTestModule(m);
  StartPlayer();
  ChannelState& ch = g_PlayerState.channels[0];
  ch.sampleNumber = 1;
  ch.frequency = frequency;
  ch.position = position;
  ch.mixVolume = 1;
}

std::vector<int> Mix(int frames) {
  MixChannels(g_MixLeft, g_MixRight, frames);
  return std::vector<int>(g_MixLeft, g_MixLeft + frames);
}

std::vector<int> Range(int from, int to) {  // from..to inclusive
  std::vector<int> v;
  for (int i = from; i <= to; ++i) v.push_back(i);
  return v;
}

}  // namespace

TEST(Mixer, StepIsFrequencyTimes1024Over44100Truncated) {
  const std::pair<float, int> cases[] = {
      {FrequencyOf(856), 97}, {FrequencyOf(428), 194}, {FrequencyOf(108), 769}, {kStep1024, 1024}};
  for (const auto& [frequency, step] : cases) {
    SetUpChannel(RampSample(100), frequency);
    Mix(1);
    EXPECT_EQ(g_PlayerState.channels[0].position, step) << frequency;
  }
}

TEST(Mixer, OneShotSampleStopsAtItsEndAndKeepsItsPosition) {
  SetUpChannel(RampSample(10), 3000.0f * kStep1024 / 1024.0f);
  std::vector<int> expected = {0, 2, 5, 8};
  expected.resize(20, 0);
  EXPECT_EQ(Mix(20), expected);
  EXPECT_EQ(g_PlayerState.channels[0].position, 12000);
  EXPECT_EQ(Mix(20), std::vector<int>(20, 0));
  EXPECT_EQ(g_PlayerState.channels[0].position, 12000);
}

TEST(Mixer, LoopsRunOnAndOneWordLoopsPlayOnce) {
  {
    SetUpChannel(RampSample(34, 64, 2, 32), kStep1024);
    std::vector<int> expected = Range(0, 33);
    for (int pass = 0; pass < 3; ++pass) {
      const std::vector<int> loop = Range(2, 33);
      expected.insert(expected.end(), loop.begin(), loop.end());
    }
    // Split across stretches of uneven size: the loop state carries over.
    std::vector<int> got = Mix(50);
    const std::vector<int> rest = Mix(static_cast<int>(expected.size()) - 50);
    got.insert(got.end(), rest.begin(), rest.end());
    EXPECT_EQ(got, expected);
  }
  {
    SetUpChannel(RampSample(20, 64, 0, 2), kStep1024);
    std::vector<int> expected = Range(0, 19);
    expected.resize(30, 0);
    EXPECT_EQ(Mix(30), expected);
  }
  {
    SetUpChannel(RampSample(120, 64, 100, 2), kStep1024, 99 * 1024);
    EXPECT_EQ(Mix(6), (std::vector<int>{99, 100, 101, 100, 101, 100}));
  }
}

TEST(Mixer, SilentOrEmptyChannelsAndVolumeZero) {
  SetUpChannel(RampSample(100), kStep1024, 5 * 1024);
  g_PlayerState.channels[0].mixVolume = 0;
  EXPECT_EQ(Mix(10), std::vector<int>(10, 0));
  EXPECT_EQ(g_PlayerState.channels[0].position, 15 * 1024);
  g_PlayerState.channels[0].sampleNumber = 0;
  Mix(10);
  EXPECT_EQ(g_PlayerState.channels[0].position, 15 * 1024);
  g_PlayerState.channels[0].sampleNumber = 2;  // an empty slot
  Mix(10);
  EXPECT_EQ(g_PlayerState.channels[0].position, 15 * 1024);
}

TEST(Mixer, ChannelsGoLeftRightRightLeftInGroupsOfFour) {
  for (int channels : {4, 6, 8}) {
    for (int c = 0; c < channels; ++c) {
      SetUpChannel(ConstantSample(64, 3, 64, 0, 64), kStep1024, 0, channels);
      if (c != 0) std::swap(g_PlayerState.channels[0], g_PlayerState.channels[c]);
      MixChannels(g_MixLeft, g_MixRight, 4);
      const bool left = c % 4 == 0 || c % 4 == 3;
      EXPECT_EQ(g_MixLeft[3], left ? 3 : 0) << channels << " channels, channel " << c;
      EXPECT_EQ(g_MixRight[3], left ? 0 : 3) << channels << " channels, channel " << c;
    }
  }
}

// Open case: a step of 0 or below (rates under ~43.07 Hz, none, negative or
// not finite) contributes silence and leaves the position where it was.
TEST(Mixer, UnusableStepsAreSilentAndKeepThePosition) {
  const float frequencies[] = {0.0f, 43.0f, -8000.0f, std::numeric_limits<float>::infinity(),
                               -std::numeric_limits<float>::infinity(), std::numeric_limits<float>::quiet_NaN(),
                               1e30f};
  for (float f : frequencies) {
    SetUpChannel(ConstantSample(64, 9, 64, 0, 64), f, 3 * 1024);
    EXPECT_EQ(Mix(100), std::vector<int>(100, 0)) << f;
    EXPECT_EQ(g_PlayerState.channels[0].position, 3 * 1024) << f;
  }
  SetUpChannel(ConstantSample(64, 9, 64, 0, 64), 43.1f);  // step 1: plays
  EXPECT_EQ(Mix(3), (std::vector<int>{9, 9, 9}));
}

// Open case: positions more than one step past the loop end are folded back
// into the loop, so the channel delivers every frame from inside the loop.
TEST(Mixer, PositionsFarBeyondTheLoopAreFoldedIntoIt) {
  SetUpChannel(RampSample(34, 64, 2, 32), kStep1024, 1000 * 1024 + 100);
  const std::vector<int> got = Mix(40);
  std::vector<int> expected;
  for (int i = 0; i < 40; ++i) expected.push_back(2 + (998 + i) % 32);
  EXPECT_EQ(got, expected);

  // A loop shorter than the step: every frame still comes from the loop.
  SetUpChannel(RampSample(40, 64, 20, 4), 10000.0f * kStep1024 / 1024.0f, 20 * 1024);
  for (int v : Mix(200)) {
    EXPECT_GE(v, 20);
    EXPECT_LE(v, 23);
  }
  EXPECT_GE(g_PlayerState.channels[0].position, 0);
  EXPECT_LT(g_PlayerState.channels[0].position, 24 * 1024 + 10000);
}

TEST(Mixer, LoopsCutBackPastTheSampleStartStayInsideTheData) {
  SetUpChannel(RampSample(20, 64, 10, 40), kStep1024);  // loop end 20, loop length 40
  const std::vector<int> got = Mix(60);
  std::vector<int> expected;
  for (int i = 0; i < 60; ++i) expected.push_back(i % 20);
  EXPECT_EQ(got, expected);
}

// Open case: a loop of length 0 with its end beyond byte 2 has nothing to
// repeat; after the loop end the channel falls silent and the call returns.
TEST(Mixer, ZeroLengthLoopFallsSilentAfterItsEnd) {
  SetUpChannel(RampSample(20, 64, 10, 0), kStep1024);
  std::vector<int> expected = Range(0, 9);
  expected.resize(30, 0);
  EXPECT_EQ(Mix(30), expected);
  EXPECT_EQ(Mix(5), std::vector<int>(5, 0));
}

// Open case: mix volumes outside 0..64 are clamped to the nearest table row.
TEST(Mixer, MixVolumeOutsideTheTableIsClamped) {
  SetUpChannel(ConstantSample(64, 2, 64, 0, 64), kStep1024);
  g_PlayerState.channels[0].mixVolume = 70;
  EXPECT_EQ(Mix(2), (std::vector<int>{128, 128}));
  g_PlayerState.channels[0].mixVolume = -5;
  EXPECT_EQ(Mix(2), (std::vector<int>{0, 0}));
}

struct CrossMixCase {
  const char* name;
  std::vector<std::array<int, 3>> channels;  // channel, signed byte, mix volume
  int left, right;
};
class CrossMixTest : public ::testing::TestWithParam<std::tuple<CrossMixCase, MixerPath>> {};

TEST_P(CrossMixTest, EachSideCarriesHalfTheOtherScaledBy1Point5) {
  const CrossMixCase c = std::get<0>(GetParam());
  const MixerPathScope path(std::get<1>(GetParam()));
  TestModule m;
  m.orders = {0};
  m.channels = 8;
  m.tag = "8CHN";
  for (size_t i = 0; i < c.channels.size(); ++i)
    m.samples[static_cast<int>(i) + 1] = ConstantSample(64, c.channels[i][1], 64, 0, 64);
  LoadTestModule(m);
  StartPlayer();
  for (size_t i = 0; i < c.channels.size(); ++i) {
    ChannelState& ch = g_PlayerState.channels[c.channels[i][0]];
    ch.sampleNumber = static_cast<int>(i) + 1;
    ch.frequency = kStep1024;
    ch.mixVolume = c.channels[i][2];
  }
  int16_t out[kBlockSamples];
  ASSERT_EQ(FillAudioBlock(out), kBlockBytes);
  for (int i = 0; i < kBlockFrames; ++i) {
    ASSERT_EQ(out[2 * i], c.left) << c.name << " frame " << i;
    ASSERT_EQ(out[2 * i + 1], c.right) << c.name << " frame " << i;
  }
}

INSTANTIATE_TEST_SUITE_P(
    CrossMix, CrossMixTest,
    ::testing::Combine(::testing::Values(
        CrossMixCase{"3000 and -1001", {{{0, 50, 60}}, {{1, -91, 11}}}, 1666, 332},
        CrossMixCase{"1 and 1", {{{0, 1, 1}}, {{1, 1, 1}}}, 0, 0},
        CrossMixCase{"-3 and 0", {{{0, -3, 1}}}, -2, 0},
        CrossMixCase{"loudest", {{{0, 127, 64}}, {{1, 127, 64}}, {{2, 127, 64}}, {{3, 127, 64}},
                                 {{4, 127, 64}}, {{5, 127, 64}}, {{6, 127, 64}}, {{7, 127, 64}}}, 32512, 32512},
        CrossMixCase{"lowest", {{{0, -128, 64}}, {{1, -128, 64}}, {{2, -128, 64}}, {{3, -128, 64}},
                                {{4, -128, 64}}, {{5, -128, 64}}, {{6, -128, 64}}, {{7, -128, 64}}}, -32768, -32768}),
                       BothMixerPaths()),
    [](const ::testing::TestParamInfo<CrossMixTest::ParamType>& info) {
      return std::to_string(info.index / 2) + "_" + MixerPathName(std::get<1>(info.param));
    });

// The cross-mix runs in single precision for speed; it must give exactly the
// double-precision result for every pair of 16-bit mix values. The result
// depends on the pair only through own + other / 2, so walking every such sum
// (with the other side's halving rounding both ways) covers them all.
class CrossMixRange : public ::testing::TestWithParam<MixerPath> {};

TEST_P(CrossMixRange, SinglePrecisionEqualsDoubleForEverySum) {
  const MixerPathScope path(GetParam());
  std::vector<int16_t> left, right;
  for (int32_t l = -32768; l <= 32767; ++l) {
    for (int32_t r : {-32768, -32767, -1, 0, 1, 32766, 32767}) {
      left.push_back(static_cast<int16_t>(l));
      right.push_back(static_cast<int16_t>(r));
    }
  }
  std::vector<int16_t> out(left.size() * 2);
  CrossMixFrames(left.data(), right.data(), static_cast<int32_t>(left.size()), out.data());
  for (size_t i = 0; i < left.size(); ++i) {
    const int32_t l = left[i], r = right[i];
    const auto expect = [](int32_t sum) { return static_cast<int16_t>(static_cast<double>(sum) / 1.5); };
    ASSERT_EQ(out[2 * i], expect(l + r / 2)) << "L " << l << " R " << r;
    ASSERT_EQ(out[2 * i + 1], expect(r + l / 2)) << "L " << l << " R " << r;
  }
}

INSTANTIATE_TEST_SUITE_P(Paths, CrossMixRange, BothMixerPaths(),
                         [](const ::testing::TestParamInfo<MixerPath>& info) { return MixerPathName(info.param); });
