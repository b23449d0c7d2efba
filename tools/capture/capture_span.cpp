#include "capture_span.h"

namespace {
constexpr int64_t kSampleRate = 44100;
constexpr int64_t kBlockFrames = 480;
}  // namespace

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
  // Frame k starts at sample k * 44100 / fps; frame `last` ends where frame
  // last + 1 starts. Block boundaries are multiples of 480 samples.
  const int64_t perBlock = static_cast<int64_t>(fps) * kBlockFrames;
  const int64_t firstBlock = first * kSampleRate / perBlock;
  const int64_t endBlock = ((last + 1) * kSampleRate + perBlock - 1) / perBlock;
  MusicSpan span;
  span.firstBlock = firstBlock;
  span.blockCount = endBlock - firstBlock;
  span.leadSeconds = static_cast<double>(first) / fps -
                     static_cast<double>(firstBlock * kBlockFrames) / static_cast<double>(kSampleRate);
  return span;
}
