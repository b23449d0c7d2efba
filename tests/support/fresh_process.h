// Test bodies that need a process of their own.
//
// Some cases depend on what a process does only once (a warm-up started once
// per process, SDL's video subsystem bound to the display it first opened).
// ctest runs each case in its own process; a test binary run directly,
// repeated and shuffled, does not. InFreshProcess runs the body in a child
// that re-executes the test binary for this one case (gtest's "threadsafe"
// death-test style), so the body always meets a process that has done nothing
// yet; the case fails if the body failed there or the child did not end
// normally, and the child's output is shown then. A body that skips makes the
// case a skip, with the body's reason.
#ifndef BRIMORA_TESTS_SUPPORT_FRESH_PROCESS_H
#define BRIMORA_TESTS_SUPPORT_FRESH_PROCESS_H

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>

namespace brimora::testing {

// Where a child that skipped leaves its reason for the process that started it.
inline std::string FreshProcessSkipNote(pid_t parent) {
  return ::testing::TempDir() + "brimora_fresh_process_skip_" + std::to_string(parent);
}

inline void InFreshProcess(const std::function<void()>& body) {
  const std::string note = FreshProcessSkipNote(getpid());
  std::remove(note.c_str());
  const std::string style = GTEST_FLAG_GET(death_test_style);
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        body();
        if (::testing::Test::IsSkipped() && !::testing::Test::HasFailure()) {
          std::ofstream out(FreshProcessSkipNote(getppid()));
          const ::testing::TestResult* result =
              ::testing::UnitTest::GetInstance()->current_test_info()->result();
          for (int i = 0; i < result->total_part_count(); ++i) {
            if (result->GetTestPartResult(i).skipped()) out << result->GetTestPartResult(i).message();
          }
        }
        std::exit(::testing::Test::HasFailure() ? 1 : 0);
      },
      ::testing::ExitedWithCode(0), "");
  GTEST_FLAG_SET(death_test_style, style);
  std::ifstream skipped(note);
  if (skipped) {
    const std::string reason((std::istreambuf_iterator<char>(skipped)), std::istreambuf_iterator<char>());
    std::remove(note.c_str());
    GTEST_SKIP() << reason;
  }
}

}  // namespace brimora::testing

#endif
