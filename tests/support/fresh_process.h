// Test bodies that need a process of their own.
//
// Some cases depend on what a process does only once (a warm-up started once
// per process, SDL's video subsystem bound to the display it first opened).
// ctest runs each case in its own process; a test binary run directly,
// repeated and shuffled, does not. InFreshProcess runs the body in a child
// that re-executes the test binary for this one case (gtest's "threadsafe"
// death-test style), so the body always meets a process that has done nothing
// yet; the case fails if the body failed there or the child did not end
// normally, and the child's output is shown then.
#ifndef BRIMORA_TESTS_SUPPORT_FRESH_PROCESS_H
#define BRIMORA_TESTS_SUPPORT_FRESH_PROCESS_H

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <string>

namespace brimora::testing {

inline void InFreshProcess(const std::function<void()>& body) {
  const std::string style = GTEST_FLAG_GET(death_test_style);
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        body();
        std::exit(::testing::Test::HasFailure() ? 1 : 0);
      },
      ::testing::ExitedWithCode(0), "");
  GTEST_FLAG_SET(death_test_style, style);
}

}  // namespace brimora::testing

#endif
