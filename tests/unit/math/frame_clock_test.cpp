#include "frame_clock.h"

#include <gtest/gtest.h>

#include <cstdint>

TEST(FrameClock, AccumulatorRoundsThroughSecondsInFloat) {
  struct Case {
    float before;
    uint32_t deltaMs;
    double after;  // exact float value expected
  };
  const Case cases[] = {
      {0.0f, 16, 16.0},
      {0.0f, 127, 127.00000762939453},  // 0.127f * 1000 is not 127
      {0.0f, 0, 0.0},
      {1000.0f, 16, 1016.0},
      {16777216.0f, 1, 16777216.0},  // beyond 2^24 a millisecond is lost
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.after, static_cast<double>(AccumulateFrameTime(c.before, c.deltaMs)))
        << c.before << " + " << c.deltaMs << " ms";
  }
}

TEST(FrameClock, TimeIsHundredthsTruncated) {
  struct Case {
    float elapsedMs;
    int32_t time;
  };
  const Case cases[] = {
      {0.0f, 0}, {9.99f, 0}, {10.0f, 1}, {1234.5f, 123}, {19.999f, 1}, {2147483520.0f, 214748352},
      {3.0e9f, INT32_MIN / 10},  // out of int32 range: defined, like the processor's conversion
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.time, FrameTimeFromElapsed(c.elapsedMs)) << c.elapsedMs;
  }
}

TEST(FrameClock, DeltaAndCountWrapModulo2To32) {
  EXPECT_EQ(16u, FrameDeltaMs(1016u, 1000u));
  EXPECT_EQ(21u, FrameDeltaMs(5u, 0xFFFFFFF0u));  // the millisecond counter wrapped
  EXPECT_EQ(0u, FrameDeltaMs(77u, 77u));

  EXPECT_EQ(243, FrameCountSince(1243u, 1000u));
  EXPECT_EQ(10, FrameCountSince(4u, 0xFFFFFFFAu));
  EXPECT_EQ(INT32_MAX, FrameCountSince(0x7FFFFFFFu, 0u));
  EXPECT_EQ(INT32_MIN, FrameCountSince(0x80000000u, 0u));
  EXPECT_EQ(-1, FrameCountSince(0xFFFFFFFFu, 0u));
}

TEST(FrameClock, AdvanceBuildsTheFrameConstants) {
  const uint32_t start = 0xFFFFFF00u;  // the counter wraps during the run
  uint32_t last = 0xFFFFFFF0u;        // first entry of the frame loop
  float elapsed = 0.0f;

  FrameConstants f = AdvanceFrameClock(0xFFFFFFF0u + 16u, start, 1280, 720, &last, &elapsed);
  EXPECT_EQ(0u, last);
  EXPECT_EQ(16.0f, elapsed);
  EXPECT_EQ(1, f.time);
  EXPECT_EQ(1280, f.sizex);
  EXPECT_EQ(720, f.sizey);
  EXPECT_EQ(0x100, f.count);

  f = AdvanceFrameClock(127u, start, 1920, 1080, &last, &elapsed);
  EXPECT_EQ(127u, last);
  EXPECT_EQ(static_cast<double>(16.0f + 127.00000762939453f), static_cast<double>(elapsed));
  EXPECT_EQ(14, f.time);
  EXPECT_EQ(1920, f.sizex);
  EXPECT_EQ(1080, f.sizey);
  EXPECT_EQ(0x100 + 127, f.count);

  // A frame with no time passed leaves the accumulator alone.
  f = AdvanceFrameClock(127u, start, 1920, 1080, &last, &elapsed);
  EXPECT_EQ(14, f.time);

  // Integer addition of the raw deltas is not equivalent: 100 frames of 127 ms.
  float acc = 0.0f;
  for (int i = 0; i < 100; ++i) acc = AccumulateFrameTime(acc, 127);
  EXPECT_NE(12700.0f, acc);
}

TEST(FrameClock, LayoutOfFrameConstants) {
  EXPECT_EQ(0u, offsetof(FrameConstants, time));
  EXPECT_EQ(4u, offsetof(FrameConstants, sizex));
  EXPECT_EQ(8u, offsetof(FrameConstants, sizey));
  EXPECT_EQ(12u, offsetof(FrameConstants, count));
}
