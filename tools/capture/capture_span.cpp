#include "capture_span.h"

#include "player.h"

uint32_t CaptureFrameMs(int64_t frame, int32_t fps) {
  return static_cast<uint32_t>(frame * 1000 / fps);
}

FrameConstants CaptureFrameConstants(CaptureClock* clock, int64_t frame) {
  // The loop's first reading and the start time are both 0 ms.
  FrameConstants constants{};
  while (clock->nextFrame <= frame) {
    constants = AdvanceFrameClock(CaptureFrameMs(clock->nextFrame, clock->fps), 0u, clock->width, clock->height,
                                  &clock->lastFrameMs, &clock->elapsedMs);
    ++clock->nextFrame;
  }
  return constants;
}

MusicSpan MusicSpanForFrames(int64_t first, int64_t last, int32_t fps) {
  // Frame k starts at sample k * kOutputRate / fps; frame `last` ends where
  // frame last + 1 starts. Block boundaries are multiples of kBlockFrames.
  const int64_t perBlock = static_cast<int64_t>(fps) * kBlockFrames;
  const int64_t firstBlock = first * kOutputRate / perBlock;
  const int64_t endBlock = ((last + 1) * kOutputRate + perBlock - 1) / perBlock;
  MusicSpan span;
  span.firstBlock = firstBlock;
  span.blockCount = endBlock - firstBlock;
  span.leadSeconds = static_cast<double>(first) / fps -
                     static_cast<double>(firstBlock * kBlockFrames) / static_cast<double>(kOutputRate);
  return span;
}
