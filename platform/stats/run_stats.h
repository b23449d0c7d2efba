// The figures of one run: frames presented, start-up marks and the sound
// device's totals, for measuring how long the first frame takes, where that
// time goes and whether the sound ran dry.
//
// Every part of the platform layer notes its marks here: the user32 backends
// a message box's answer, the Direct3D front each Present and draw, the
// drawing backends their start-up spans. The one figure counted above this
// library, the sound device's, is read back through the table the audio
// backend registers at start-up (ReportSources). With the environment
// variable BRIMORA_PLATFORM_STATS set (non-empty) the report is written to
// standard error at exit, once, as
//
//   brimora-frames: first_frame_count_ms=C first_frame_presented_ms=P frames=N frames_per_second=F
//   brimora-sound: callbacks=K frames_played=M underruns=U silent_frames=S
//   brimora-startup: trace_ms name@begin+duration name@begin+duration ...
//
// Each line names what it counts. C and P run from the answer to the last
// message box before the first frame (the resolution prompt) to the first
// frame's first draw (its clock read and constant uploads come just before)
// and to the end of its Present (-1 when there was none); N counts the
// Presents, F is N - 1 over the time from the first Present's end to the
// last's. K, M, U and S are SoundTotals' figures, read once the exit steps
// have stopped the devices (exit_steps.h), so they count every frame played.
// The first line is written once a box has been answered, the second once a
// sound device was opened, the third once a span has been noted. A span's
// begin is CLOCK_MONOTONIC in milliseconds (the clock timeGetTime reads), its
// duration in milliseconds, both with one decimal; spans noted on the warm-up
// thread carry the prefix "warmup.". Without the variable only the frame
// counts are kept (the browser's page reads them through platform/web).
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

// --- what the report reads back: the table registered at start-up --------------

// The sound device's totals over the process (every engine, every device).
struct SoundTotals {
  uint64_t callbacks;     // device periods served (render quanta in the browser)
  uint64_t framesPlayed;  // frames taken from submitted buffers
  uint64_t underruns;     // periods in which a started voice that had been fed ran dry
  uint64_t silentFrames;  // frames of silence those underruns put in
};

// What the report reads from the parts above this library. Every entry is
// needed.
struct ReportSources {
  // Fills in the totals so far; false when no sound device was opened in
  // this process (the report then has no sound line). Called at exit, after
  // the exit steps.
  bool (*SoundTotals)(SoundTotals* totals);
};

// Makes `sources` the report's. Called once at start-up, before a sound
// device opens and before anything is noted: by the audio backend's
// registration, which the program's entry calls (RegisterDeviceStats of
// sdl_audio, RegisterWorkletStats of web_audio), and likewise by tests and
// tools that bring their own main(). The first table registered stays; later
// calls change nothing. With BRIMORA_PLATFORM_STATS set it also has the
// report written at exit, after the exit steps have run. A table with an
// empty entry ends the process (abort) with one line on standard error naming
// the table and the missing entry; so does, with BRIMORA_PLATFORM_STATS set,
// a figure noted before any table was registered.
void RegisterReportSources(const ReportSources& sources);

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
