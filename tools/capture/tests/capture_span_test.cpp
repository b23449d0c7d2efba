#include <gtest/gtest.h>

#include "capture_span.h"
#include "frame_clock.h"
#include "player.h"

namespace {

constexpr double kRate = kOutputRate;  // output frames a second

TEST(CaptureSpan, FrameInstantsAreWholeMillisecondsRoundedDown) {
  EXPECT_EQ(CaptureFrameMs(0, 30), 0u);
  EXPECT_EQ(CaptureFrameMs(1, 30), 33u);
  EXPECT_EQ(CaptureFrameMs(2, 30), 66u);
  EXPECT_EQ(CaptureFrameMs(3, 30), 100u);
  EXPECT_EQ(CaptureFrameMs(1, 60), 16u);
  EXPECT_EQ(CaptureFrameMs(2, 3), 666u);
  EXPECT_EQ(CaptureFrameMs(20736000, 240), 86400000u);  // a day
}

TEST(CaptureSpan, ConstantsAreTheDemoClockAtThoseInstants) {
  // The demo's loop with frames arriving at 0, 33, 66, 100, ... ms after a
  // start at 0 ms: count is the reading itself, time the accumulated deltas.
  CaptureClock clock;
  clock.fps = 30;
  clock.width = 1920;
  clock.height = 1080;
  uint32_t last = 0;
  float elapsed = 0.0f;
  for (int64_t k = 0; k <= 95; ++k) {
    const FrameConstants expected =
        AdvanceFrameClock(static_cast<uint32_t>(k * 1000 / 30), 0, 1920, 1080, &last, &elapsed);
    if (k % 19 != 0) continue;  // skipped frames still advance the clock
    const FrameConstants got = CaptureFrameConstants(&clock, k);
    EXPECT_EQ(got.time, expected.time) << k;
    EXPECT_EQ(got.count, expected.count) << k;
    EXPECT_EQ(got.sizex, 1920);
    EXPECT_EQ(got.sizey, 1080);
  }
  // 95 frames in, at 3166 ms: every delta (33 or 34 ms) goes through float
  // exactly, so time is 316 and count 3166.
  CaptureClock fresh;
  const FrameConstants at95 = CaptureFrameConstants(&fresh, 95);
  EXPECT_EQ(at95.count, 3166);
  EXPECT_EQ(at95.time, 316);
  const FrameConstants first = CaptureFrameConstants(&clock, 96);
  EXPECT_EQ(first.count, 3200);
}

TEST(CaptureSpan, FirstFrameHasTimeAndCountZero) {
  CaptureClock clock;
  const FrameConstants c = CaptureFrameConstants(&clock, 0);
  EXPECT_EQ(c.time, 0);
  EXPECT_EQ(c.count, 0);
  EXPECT_EQ(c.sizex, 1280);
  EXPECT_EQ(c.sizey, 720);
}

TEST(CaptureSpan, MusicCoversTheFramesInWholeBlocks) {
  struct Case {
    int64_t first, last;
    int32_t fps;
    int64_t firstBlock, blockCount;
    double lead;
  };
  // 44,100 / 480 = 91.875 blocks per second.
  const Case cases[] = {
      {0, 29, 30, 0, 92, 0.0},         // 1 s: 91.875 blocks, rounded up
      {0, 149, 30, 0, 460, 0.0},       // 5 s: 459.375 -> 460, as brimora-modplay --seconds 5
      {0, 7, 1, 0, 735, 0.0},          // 8 s exactly: 735 blocks
      {2, 3, 1, 183, 185, 2.0 - 183 * kBlockFrames / kRate},  // 2 s..4 s: blocks 183.75.. -> 183..367
      {8, 8, 8, 91, 13, 1.0 - 91 * kBlockFrames / kRate},     // 1 s..1.125 s: blocks 91.875..103.36
  };
  for (const Case& c : cases) {
    const MusicSpan span = MusicSpanForFrames(c.first, c.last, c.fps);
    EXPECT_EQ(span.firstBlock, c.firstBlock) << c.first << ".." << c.last;
    EXPECT_EQ(span.blockCount, c.blockCount) << c.first << ".." << c.last;
    EXPECT_NEAR(span.leadSeconds, c.lead, 1e-12) << c.first << ".." << c.last;
    // The blocks cover the frames' time, and not a block more.
    const double start = static_cast<double>(c.first) / c.fps;
    const double end = static_cast<double>(c.last + 1) / c.fps;
    EXPECT_LE(span.firstBlock * kBlockFrames / kRate, start);
    EXPECT_GT((span.firstBlock + 1) * kBlockFrames / kRate, start);
    EXPECT_GE((span.firstBlock + span.blockCount) * kBlockFrames / kRate, end);
    EXPECT_LT((span.firstBlock + span.blockCount - 1) * kBlockFrames / kRate, end);
  }
}

}  // namespace
