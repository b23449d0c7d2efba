// The frame clock: turns one timeGetTime reading per frame into the values
// that the pixel program reads from its constant block.
#ifndef BRIMORA_SRC_MAIN_FRAME_CLOCK_H
#define BRIMORA_SRC_MAIN_FRAME_CLOCK_H

#include <cstdint>

// The 16 bytes copied every frame into the pixel program's block `mybuffer`.
struct FrameConstants {
  int32_t time;   // accumulated frame time in hundredths of a second
  int32_t sizex;  // chosen render width
  int32_t sizey;  // chosen render height
  int32_t count;  // milliseconds since the start time, modulo 2^32
};
static_assert(sizeof(FrameConstants) == 16, "FrameConstants must be 16 bytes");

// Milliseconds between two readings of the wrapping 32-bit millisecond counter
// (modulo 2^32, so a wrap between the readings still gives the small delta).
uint32_t FrameDeltaMs(uint32_t nowMs, uint32_t previousMs);

// Adds one frame's delta to the single-precision accumulator: the delta is
// converted to float, divided by 1000 and multiplied by 1000, each step rounded
// to float, and the result is added in float. 16 ms adds exactly 16, while
// 127 ms adds 127.00000762939453.
float AccumulateFrameTime(float elapsedMs, uint32_t deltaMs);

// `time`: the accumulator truncated toward zero to a signed 32-bit integer,
// then divided by 10 (truncating). 9.99 gives 0, 10.0 gives 1, 1234.5 gives 123.
// An accumulator beyond the int32 range gives INT32_MIN / 10, as the processor's
// float-to-integer conversion would.
int32_t FrameTimeFromElapsed(float elapsedMs);

// `count`: nowMs - startTimeMs modulo 2^32, as a signed 32-bit value.
int32_t FrameCountSince(uint32_t nowMs, uint32_t startTimeMs);

// One frame of the clock. Reads and updates *lastFrameMs (the previous reading)
// and *elapsedMs (the accumulator), and returns the frame's constants.
FrameConstants AdvanceFrameClock(uint32_t nowMs, uint32_t startTimeMs, int32_t screenWidth,
                                 int32_t screenHeight, uint32_t* lastFrameMs, float* elapsedMs);

#endif
