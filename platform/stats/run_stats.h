// The figures of one run: frames presented and start-up marks, for measuring
// how long the first frame takes and where that time goes.
//
// Every part of the platform layer notes its marks here: the user32 backends
// a message box's answer, the Direct3D front each Present and draw, the
// drawing backends their start-up spans. With the
// environment variable BRIMORA_PLATFORM_STATS set (non-empty) they are
// written to standard error at exit, as
//
//   brimora-sdl: first_frame_count_ms=C first_frame_presented_ms=P frames=N frames_per_second=F
//   brimora-vulkan: trace_ms name@begin+duration name@begin+duration ...
//
// C and P run from the answer to the last message box before the first frame
// (the resolution prompt) to the first frame's first draw (its clock read and
// constant uploads come just before) and to the end of its Present (-1 when
// there was none); N counts the
// Presents, F is N - 1 over the time from the first Present's end to the
// last's. The first line is written once a box has been answered, the second
// once a span has been noted. A span's begin is CLOCK_MONOTONIC in
// milliseconds (the clock timeGetTime reads), its duration in milliseconds,
// both with one decimal; spans noted on the warm-up thread carry the prefix
// "warmup.". Without the variable only the frame counts are kept (the
// browser's page reads them through platform/web).
#ifndef BRIMORA_PLATFORM_STATS_RUN_STATS_H
#define BRIMORA_PLATFORM_STATS_RUN_STATS_H

#include <cstdint>

namespace brimora::stats {

bool Enabled();
// CLOCK_MONOTONIC in milliseconds.
double NowMs();

// --- frames and the first frame -------------------------------------------------

// A message box was answered. Only boxes answered before the first Present
// count; the last of them starts the first frame's clock.
void NoteBoxAnswered();
// A device context was asked to draw.
void NoteDraw();
// A swap chain's Present has returned (the frame was shown or submitted).
void NotePresented();
uint32_t FramesPresented();
// Milliseconds from the answer to the end of the first Present; -1 before
// that, or when no box was answered.
int32_t FirstFramePresentedMs();

// --- start-up spans ---------------------------------------------------------------

// Spans noted on the calling thread from now on are named "warmup.<name>".
void MarkWarmUpThread();
// Notes the span [beginMs, endMs) under `name` (a string literal) unless a
// span of that name was noted before.
void Note(const char* name, double beginMs, double endMs);

// Notes the span from its construction to its destruction.
class Span {
 public:
  explicit Span(const char* name) : name_(name), begin_(Enabled() ? NowMs() : 0.0) {}
  ~Span() {
    if (Enabled()) Note(name_, begin_, NowMs());
  }
  Span(const Span&) = delete;
  Span& operator=(const Span&) = delete;

 private:
  const char* name_;
  double begin_;
};

}  // namespace brimora::stats

#endif
