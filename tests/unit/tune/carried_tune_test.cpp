// The carried tune, played by the real player: its shape, the length of one
// pass, the loop back to the start, and its levels.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "player.h"

extern const unsigned char g_CarriedModule[];
extern const unsigned long g_CarriedModuleSize;

namespace {

// Intended length of one pass: 12 patterns of 64 rows at speed 6 and one
// build-up of 16 rows at speed 6 plus 32 at speed 3, all at 882 frames a tick.
constexpr int64_t kIntendedPassFrames = (12 * 64 * 6 + 16 * 6 + 32 * 3) * 882;  // 96.0 s
// Samples of smaller magnitude count as silence.
constexpr int kSilenceThreshold = 64;

struct RowTick {
  int64_t frame;
  int pattern;  // the row fetched: pattern number and row in it
  int row;
};

std::vector<RowTick>* g_RowTicks = nullptr;
int64_t g_BlockStart = 0;

void RecordRowTick(int32_t frameInBlock) {
  const PlayerState& p = g_PlayerState;
  const bool rowTick = p.speed > 1 ? p.tick == 1 : p.tick == 0;
  if (!rowTick) return;
  for (int i = 0; i < p.patternCount; ++i) {
    const PatternRow* rows = p.patterns[i].rows;
    if (p.currentRow >= rows && p.currentRow < rows + 64) {
      g_RowTicks->push_back({g_BlockStart + frameInBlock, i, static_cast<int>(p.currentRow - rows)});
      return;
    }
  }
  ADD_FAILURE() << "current row outside the patterns";
}

// Plays the carried module from the start for `frames` frames (rounded up to
// whole blocks) and keeps the audio, every row tick and the order list.
struct Playback {
  std::vector<int16_t> audio;  // interleaved left, right
  std::vector<RowTick> rowTicks;
  std::vector<int> orders;     // the played part of the order list
};

Playback Play(int64_t frames) {
  Playback out;
  LoadModule();
  out.orders.assign(g_PlayerState.orders, g_PlayerState.orders + g_PlayerState.songLength);
  StartPlayer();
  const int block = g_PlayerState.blockFrames;
  std::vector<int16_t> buffer(static_cast<size_t>(block) * 2);
  g_RowTicks = &out.rowTicks;
  g_TickBoundaryHook = RecordRowTick;
  for (g_BlockStart = 0; g_BlockStart < frames; g_BlockStart += block) {
    EXPECT_EQ(FillAudioBlock(buffer.data()), block * 4);
    out.audio.insert(out.audio.end(), buffer.begin(), buffer.end());
  }
  g_TickBoundaryHook = nullptr;
  g_RowTicks = nullptr;
  ReleaseModule();
  return out;
}

class CarriedTune : public ::testing::Test {
 protected:
  // One pass and 30 seconds of the next, rendered once for all the tests.
  static void SetUpTestSuite() {
    playback_ = new Playback(Play(kIntendedPassFrames + 30 * kOutputRate));
  }
  static void TearDownTestSuite() {
    delete playback_;
    playback_ = nullptr;
  }
  static Playback* playback_;
};
Playback* CarriedTune::playback_ = nullptr;

TEST(CarriedTuneImage, IsASmallFourChannelModuleInTheClassicLayout) {
  ASSERT_GE(g_CarriedModuleSize, 1084u);
  EXPECT_LE(g_CarriedModuleSize, 65536u);
  EXPECT_EQ(std::memcmp(g_CarriedModule + 1080, "M.K.", 4), 0);
  LoadModule();
  EXPECT_EQ(g_PlayerState.channelCount, 4);
  EXPECT_EQ(g_PlayerState.sampleSlotCount, 32);
  EXPECT_GT(g_PlayerState.songLength, 1);
  // The first pattern opens the song and nothing else, so meeting its first
  // row again means the song has come back to order position 0.
  for (int i = 1; i < g_PlayerState.songLength; ++i) EXPECT_NE(g_PlayerState.orders[i], g_PlayerState.orders[0]) << i;
  ReleaseModule();
}

TEST_F(CarriedTune, OnePassLastsItsIntendedLengthAndReturnsToTheStartOnARowTick) {
  const std::vector<RowTick>& ticks = playback_->rowTicks;
  const std::vector<int>& orders = playback_->orders;
  ASSERT_FALSE(ticks.empty());
  ASSERT_FALSE(orders.empty());
  EXPECT_EQ(ticks[0].frame, 0);
  EXPECT_EQ(ticks[0].pattern, orders.front());
  EXPECT_EQ(ticks[0].row, 0);
  size_t back = 0;
  for (size_t i = 1; i < ticks.size() && back == 0; ++i) {
    if (ticks[i].pattern == orders.front() && ticks[i].row == 0) back = i;
  }
  ASSERT_NE(back, 0u) << "the song never came back to order position 0";
  EXPECT_GE(ticks[back].frame, 90 * kOutputRate);
  EXPECT_EQ(ticks[back].frame, kIntendedPassFrames);
  // It comes back from the last row of the last position, not by a jump out of the middle.
  EXPECT_EQ(ticks[back - 1].pattern, orders.back());
  EXPECT_EQ(ticks[back - 1].row, 63);
}

TEST_F(CarriedTune, TheSecondPassSoundsExactlyLikeTheFirst) {
  // Nothing left over from the end of the song (a held note, a changed speed,
  // a volume) may colour the restart: the loop is seamless only if the start
  // plays the same samples the second time round.
  const std::vector<int16_t>& a = playback_->audio;
  const size_t pass = static_cast<size_t>(kIntendedPassFrames) * 2;
  ASSERT_GE(a.size(), pass + 30u * kOutputRate * 2);
  size_t firstDifference = 0;
  while (firstDifference < 30u * kOutputRate * 2 && a[firstDifference] == a[pass + firstDifference]) ++firstDifference;
  EXPECT_EQ(firstDifference, 30u * kOutputRate * 2) << "differs at frame " << firstDifference / 2 << " of the second pass";
}

TEST_F(CarriedTune, NeverClipsAndIsNeverSilentForASecond) {
  const std::vector<int16_t>& a = playback_->audio;
  const size_t frames = static_cast<size_t>(kIntendedPassFrames);
  int peak = 0;
  size_t atLimit = 0;
  size_t quietRun = 0;
  size_t longestQuietRun = 0;
  size_t longestQuietEnd = 0;
  for (size_t f = 0; f < frames; ++f) {
    const int l = a[2 * f];
    const int r = a[2 * f + 1];
    for (const int s : {l, r}) {
      if (s == -32768 || s == 32767) ++atLimit;
      peak = std::max(peak, std::abs(s));
    }
    if (std::abs(l) < kSilenceThreshold && std::abs(r) < kSilenceThreshold) {
      if (++quietRun > longestQuietRun) {
        longestQuietRun = quietRun;
        longestQuietEnd = f;
      }
    } else {
      quietRun = 0;
    }
  }
  EXPECT_EQ(atLimit, 0u);
  EXPECT_LT(longestQuietRun, static_cast<size_t>(kOutputRate))
      << "silent from frame " << longestQuietEnd + 1 - longestQuietRun;
  // Loud enough to be heard over: the music reaches at least a quarter of full scale.
  EXPECT_GT(peak, 8192);
}

}  // namespace
