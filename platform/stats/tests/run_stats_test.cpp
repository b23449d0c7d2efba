// The run's figures as their readers see them: the lines written at exit
// (tests/e2e and bench/bench_startup.py parse them) and the first-frame
// figures the page reads; the table of sources the report reads back, and
// the line that a missing table or entry ends the process with. The figures
// are process-wide and only ever grow, so each case runs in a fresh process
// of its own (a death test re-executes this binary) and ends it to have the
// exit report written.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <functional>

#include "exit_steps.h"
#include "run_stats.h"

namespace brimora::stats {
namespace {

class RunStatsTest : public ::testing::Test {
 protected:
  void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
};

// The source of a process that opens no sound device.
bool NoSoundDevice(SoundTotals*) { return false; }

// Runs `body` in the fresh process of a death test with
// BRIMORA_PLATFORM_STATS set as given (null: unset) and the sources
// registered as at start-up, then ends it with status 0, running the exit
// handlers.
[[noreturn]] void RunAndExit(const char* flag, const std::function<void()>& body,
                             const ReportSources& sources = {NoSoundDevice}) {
  if (flag != nullptr) {
    setenv("BRIMORA_PLATFORM_STATS", flag, 1);
  } else {
    unsetenv("BRIMORA_PLATFORM_STATS");
  }
  RegisterReportSources(sources);
  body();
  std::exit(0);
}

TEST_F(RunStatsTest, ExitReportHasTheFrameLineAfterAnAnswerAndTheSpansOnce) {
  EXPECT_EXIT(RunAndExit("1", [] {
                NoteBoxAnswered();
                NoteDraw();
                NotePresented();
                NotePresented();
                NotePresented();
                Note("compile_vs", 10.0, 12.5);
                Note("compile_vs", 20.0, 30.0);  // a name is noted once
                MarkWarmUpThread();
                Note("device", 1.0, 2.0);
              }),
              ::testing::ExitedWithCode(0),
              "brimora-frames: first_frame_count_ms=[0-9]+ first_frame_presented_ms=[0-9]+ frames=3 "
              "frames_per_second=[0-9]+\\.[0-9]{3}\n"
              "brimora-startup: trace_ms compile_vs@10\\.0\\+2\\.5 warmup\\.device@1\\.0\\+1\\.0\n$");
}

TEST_F(RunStatsTest, ExitReportWithoutAnAnswerHasNoFrameLineAndWithoutTheVariableNothing) {
  EXPECT_EXIT(RunAndExit("1", [] {
                NotePresented();
                Note("instance", 5.0, 6.0);
              }),
              ::testing::ExitedWithCode(0), "^brimora-startup: trace_ms instance@5\\.0\\+1\\.0\n$");
  EXPECT_EXIT(RunAndExit(nullptr, [] {
                NoteBoxAnswered();
                NotePresented();
                Note("instance", 5.0, 6.0);
                std::fputs("end\n", stderr);
              }),
              ::testing::ExitedWithCode(0), "^end\n$");
}

TEST_F(RunStatsTest, FramesCountWithoutTheVariableAndOnlyBoxesBeforeTheFirstFrameCount) {
  EXPECT_EXIT(RunAndExit(nullptr, [] {
                bool ok = FramesPresented() == 0 && FirstFramePresentedMs() == -1;
                NoteBoxAnswered();
                ok = ok && FirstFramePresentedMs() == -1;
                NotePresented();
                int32_t first = FirstFramePresentedMs();
                ok = ok && first >= 0 && FramesPresented() == 1;
                NoteBoxAnswered();  // after the first frame: changes nothing
                NotePresented();
                ok = ok && FirstFramePresentedMs() == first && FramesPresented() == 2;
                if (!ok) std::exit(1);
              }),
              ::testing::ExitedWithCode(0), "");
  EXPECT_EXIT(RunAndExit(nullptr, [] {
                NotePresented();  // no box before it: nothing to time from
                if (FirstFramePresentedMs() != -1 || FramesPresented() != 1) std::exit(1);
              }),
              ::testing::ExitedWithCode(0), "");
}

// A device that goes on playing until its exit step stops it, as the SDL
// audio backend's does: the totals the report shows are those after the step.
std::atomic<uint64_t> g_played{0};
bool PlayingDevice(SoundTotals* totals) {
  *totals = {3, g_played.load(), 1, 56};
  return true;
}
void StopDevice() { g_played = 4800; }

TEST_F(RunStatsTest, TheSoundLineComesOnceFromTheRegisteredSourceAfterTheExitSteps) {
  // Both ways out of the program: exit() from anywhere, and WinMain's return
  // (the entry runs the steps, then returns from main()).
  for (const bool stepsFirst : {false, true}) {
    EXPECT_EXIT(RunAndExit("1",
                           [stepsFirst] {
                             g_played = 100;
                             exit_steps::Add(StopDevice);  // when the device opens
                             if (stepsFirst) exit_steps::RunNow();
                           },
                           {PlayingDevice}),
                ::testing::ExitedWithCode(0),
                "^brimora-sound: callbacks=3 frames_played=4800 underruns=1 silent_frames=56\n$")
        << (stepsFirst ? "steps run, then exit" : "exit");
  }
}

TEST_F(RunStatsTest, AMissingSourceNamesTheTableAndTheEntry) {
  // A table with an empty entry, when it is registered.
  EXPECT_DEATH(RegisterReportSources({nullptr}),
               "^brimora: stats::ReportSources: SoundTotals is not registered\n$");
  // A figure noted while measuring, with no table registered: each kind.
  const std::function<void()> notes[] = {NoteBoxAnswered, NoteDraw, NotePresented,
                                         [] { Note("instance", 1.0, 2.0); }};
  for (const auto& note : notes) {
    EXPECT_DEATH(
        {
          setenv("BRIMORA_PLATFORM_STATS", "1", 1);
          note();
        },
        "^brimora: stats::ReportSources: SoundTotals is not registered\n$");
  }
  // Without the variable nothing is measured, so nothing is needed.
  EXPECT_EXIT(
      {
        unsetenv("BRIMORA_PLATFORM_STATS");
        NoteBoxAnswered();
        NotePresented();
        std::exit(FramesPresented() == 1 ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "^$");
}

}  // namespace
}  // namespace brimora::stats
