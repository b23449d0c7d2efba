#include "frame_clock.h"

uint32_t FrameDeltaMs(uint32_t nowMs, uint32_t previousMs) { return nowMs - previousMs; }

float AccumulateFrameTime(float elapsedMs, uint32_t deltaMs) {
  // Kept as separate rounded steps: the float round trip through seconds is
  // part of the clock's behaviour, not a no-op.
  const float deltaFloat = static_cast<float>(deltaMs);
  const float seconds = deltaFloat / 1000.0f;
  const float milliseconds = seconds * 1000.0f;
  return elapsedMs + milliseconds;
}

int32_t FrameTimeFromElapsed(float elapsedMs) {
  // Outside the int32 range (or NaN) the conversion gives INT32_MIN, the
  // "integer indefinite" value of the x86 conversion instructions, instead of
  // undefined behaviour.
  int32_t whole = INT32_MIN;
  if (elapsedMs > -2147483904.0f && elapsedMs < 2147483648.0f) {
    whole = static_cast<int32_t>(elapsedMs);
  }
  return whole / 10;
}

int32_t FrameCountSince(uint32_t nowMs, uint32_t startTimeMs) {
  const uint32_t difference = nowMs - startTimeMs;
  // Two's-complement reinterpretation, spelled out so it is defined everywhere.
  if (difference <= static_cast<uint32_t>(INT32_MAX)) {
    return static_cast<int32_t>(difference);
  }
  return static_cast<int32_t>(difference - 0x80000000u) + INT32_MIN;
}

FrameConstants AdvanceFrameClock(uint32_t nowMs, uint32_t startTimeMs, int32_t screenWidth,
                                 int32_t screenHeight, uint32_t* lastFrameMs, float* elapsedMs) {
  const uint32_t delta = FrameDeltaMs(nowMs, *lastFrameMs);
  *lastFrameMs = nowMs;
  const int32_t count = FrameCountSince(nowMs, startTimeMs);
  *elapsedMs = AccumulateFrameTime(*elapsedMs, delta);

  FrameConstants constants;
  constants.time = FrameTimeFromElapsed(*elapsedMs);
  constants.sizex = screenWidth;
  constants.sizey = screenHeight;
  constants.count = count;
  return constants;
}
