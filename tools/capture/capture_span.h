// The capture's virtual clock: which instant each frame shows, the frame
// constants the demo would compute at that instant, and which blocks of the
// player's output sound during the captured frames.
#ifndef BRIMORA_TOOLS_CAPTURE_CAPTURE_SPAN_H
#define BRIMORA_TOOLS_CAPTURE_CAPTURE_SPAN_H

#include <cstdint>

#include "frame_clock.h"

// The millisecond reading at which frame k is drawn: floor(k * 1000 / fps)
// after both the resolution prompt and the start of the frame loop, which the
// capture treats as the same instant (0 ms).
uint32_t CaptureFrameMs(int64_t frame, int32_t fps);

// Runs the demo's frame clock over a capture: frames must be asked for in
// increasing order; frames skipped over still pass through the clock, since
// `time` accumulates every frame's rounded delta.
struct CaptureClock {
  int32_t fps = 30;
  int32_t width = 1280;
  int32_t height = 720;
  int64_t nextFrame = 0;
  uint32_t lastFrameMs = 0;
  float elapsedMs = 0.0f;
};

// The constants of frame `frame` (>= clock->nextFrame), as the demo's frame
// loop would have uploaded them had its frames come at the capture's instants.
FrameConstants CaptureFrameConstants(CaptureClock* clock, int64_t frame);

// The player's output is a sequence of blocks of kBlockFrames stereo frames
// at kOutputRate (player.h), the first starting with the frame loop. The music of a capture is
// the whole blocks that cover the time of its frames: from the block sounding
// at frame `first` up to the block sounding at the end of frame `last`.
struct MusicSpan {
  int64_t firstBlock;
  int64_t blockCount;
  // Seconds from the start of firstBlock to the instant of frame `first`
  // (0 when the capture starts at frame 0).
  double leadSeconds;
};
MusicSpan MusicSpanForFrames(int64_t first, int64_t last, int32_t fps);

#endif
