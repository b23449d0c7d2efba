// The exit steps against the C library's own exit handlers, in processes of
// their own (gtest's "threadsafe" death tests start the binary afresh for
// each): every way out runs the steps once, last added first, before the
// handlers registered before the last step, and never in a forked child; a
// thread that comes back into the layer meanwhile stops there.
#include "exit_steps.h"

#include <gtest/gtest.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>

namespace {

namespace steps = brimora::exit_steps;

// Unbuffered, so that the order is the order of the calls.
void Say(const char* text) {
  ssize_t written = write(2, text, std::strlen(text));
  static_cast<void>(written);
}

void StepA() { Say("step A\n"); }
// The thread running the steps passes the park points.
void StepB() {
  steps::ParkIfEnding();
  Say("step B\n");
}
void HandlerX() { Say("handler X\n"); }

enum class Ending { kExit, kRunNowThenExit, kExitOnAnotherThread, kExitInAForkedChildFirst };

[[noreturn]] void AddStepsAndEnd(Ending ending) {
  steps::Add(StepA);
  std::atexit(HandlerX);
  steps::Add(StepB);
  switch (ending) {
    case Ending::kExit:
      std::exit(3);
    case Ending::kRunNowThenExit:
      steps::RunNow();  // what main() does when WinMain returns
      Say("returned\n");
      std::exit(3);
    case Ending::kExitOnAnotherThread:
      std::thread([] { std::exit(3); }).join();
      break;
    case Ending::kExitInAForkedChildFirst: {
      // A helper process ending with exit(): it has none of the threads the
      // steps stop, so they run in this process only.
      pid_t child = fork();
      if (child == 0) std::exit(0);
      waitpid(child, nullptr, 0);
      std::exit(3);
    }
  }
  std::abort();
}

struct EndingCase {
  const char* name;
  Ending ending;
  const char* output;
};

class ExitSteps : public ::testing::TestWithParam<EndingCase> {
 protected:
  void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
};

TEST_P(ExitSteps, RunOnceLastAddedFirstBeforeTheEarlierHandlers) {
  EXPECT_EXIT(AddStepsAndEnd(GetParam().ending), ::testing::ExitedWithCode(3), GetParam().output);
}

INSTANTIATE_TEST_SUITE_P(
    Endings, ExitSteps,
    ::testing::Values(
        EndingCase{"Exit", Ending::kExit, "^step B\nstep A\nhandler X\n$"},
        EndingCase{"RunNowThenExit", Ending::kRunNowThenExit,
                   "^step B\nstep A\nreturned\nhandler X\n$"},
        EndingCase{"ExitOnAnotherThread", Ending::kExitOnAnotherThread,
                   "^step B\nstep A\nhandler X\n$"},
        EndingCase{"ExitInAForkedChildFirst", Ending::kExitInAForkedChildFirst,
                   "^handler X\nstep B\nstep A\nhandler X\n$"}),
    [](const ::testing::TestParamInfo<EndingCase>& info) { return std::string(info.param.name); });

// --- a second thread meeting the layer while the steps run -------------------

std::atomic<bool> g_viaRunNow{false};
std::atomic<pid_t> g_secondThread{0};
std::atomic<bool> g_secondReturned{false};

// The kernel's state letter of a thread of this process ('S': blocked).
char ThreadState(pid_t tid) {
  std::ifstream stat("/proc/self/task/" + std::to_string(tid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
  size_t close = text.rfind(')');
  return close != std::string::npos && close + 2 < text.size() ? text[close + 2] : '?';
}

// Starts a second thread that comes into the layer, and returns once that
// thread is blocked or has come back out (then it has said so).
void StepWithASecondThread() {
  Say("step\n");
  std::thread([] {
    g_secondThread.store(static_cast<pid_t>(syscall(SYS_gettid)));
    if (g_viaRunNow.load()) {
      steps::RunNow();
    } else {
      steps::ParkIfEnding();
    }
    Say("second thread returned\n");
    g_secondReturned.store(true);
  }).detach();
  while (!g_secondReturned.load() &&
         (g_secondThread.load() == 0 || ThreadState(g_secondThread.load()) != 'S')) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

class SecondThread : public ::testing::TestWithParam<bool> {
 protected:
  void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
};

TEST_P(SecondThread, StopsWhereItMeetsTheLayer) {
  EXPECT_EXIT(
      {
        g_viaRunNow.store(GetParam());
        steps::Add(StepWithASecondThread);
        std::exit(4);
      },
      ::testing::ExitedWithCode(4), "^step\n$");
}

INSTANTIATE_TEST_SUITE_P(Ways, SecondThread, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) {
                           return std::string(info.param ? "EndingTheProcessToo" : "AtAParkPoint");
                         });

}  // namespace
