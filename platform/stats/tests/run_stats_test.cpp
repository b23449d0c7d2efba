// The run's figures as their readers see them: the lines written at exit
// (tests/e2e and bench/bench_startup.py parse them) and the first-frame
// figures the page reads. The figures are process-wide and only ever grow,
// so each case runs in a fresh process of its own (a death test re-executes
// this binary) and ends it to have the exit report written.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <functional>

#include "run_stats.h"

namespace brimora::stats {
namespace {

class RunStatsTest : public ::testing::Test {
 protected:
  void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
};

// Runs `body` in the fresh process of a death test with
// BRIMORA_PLATFORM_STATS set as given (null: unset), then ends it with status
// 0, running the exit handlers.
[[noreturn]] void RunAndExit(const char* flag, const std::function<void()>& body) {
  if (flag != nullptr) {
    setenv("BRIMORA_PLATFORM_STATS", flag, 1);
  } else {
    unsetenv("BRIMORA_PLATFORM_STATS");
  }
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
              "brimora-sdl: first_frame_count_ms=[0-9]+ first_frame_presented_ms=[0-9]+ frames=3 "
              "frames_per_second=[0-9]+\\.[0-9]{3}\n"
              "brimora-vulkan: trace_ms compile_vs@10\\.0\\+2\\.5 warmup\\.device@1\\.0\\+1\\.0\n$");
}

TEST_F(RunStatsTest, ExitReportWithoutAnAnswerHasNoFrameLineAndWithoutTheVariableNothing) {
  EXPECT_EXIT(RunAndExit("1", [] {
                NotePresented();
                Note("instance", 5.0, 6.0);
              }),
              ::testing::ExitedWithCode(0), "^brimora-vulkan: trace_ms instance@5\\.0\\+1\\.0\n$");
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

}  // namespace
}  // namespace brimora::stats
