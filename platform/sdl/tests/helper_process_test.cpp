// A helper process forked inside a ChildrenEndWithThisThread scope, by a
// thread that waits for it (as SDL's message box does), ends when the process
// that forked it ends; one forked outside the scope is left alone.
#include <gtest/gtest.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <optional>
#include <thread>

#include "helper_process.h"

namespace {

using brimora::sdl::ChildrenEndWithThisThread;

enum class Scope {
  kNone,    // no scope on the forking thread
  kOpen,    // the fork happens inside the scope
  kNested,  // an inner scope was opened and closed inside the outer one first
  kClosed,  // the scope was closed before the fork
};

struct Outcome {
  int programStatus = -1;
  pid_t helper = -1;  // now a child of the test process
};

// Runs a small program in a child process: a second thread forks a helper
// (within `scope`) that waits for a signal, and waits for the helper; once the
// helper runs, the program's main thread ends the process with exit(7). The
// test process is made the helper's next parent, so that it can wait for it.
// If nothing ends the helper, its alarm does (SIGALRM): no case can hang.
Outcome RunProgramThatEndsWhileItsHelperRuns(Scope scope) {
  Outcome outcome;
  int toProgram[2];
  int toTest[2];
  if (prctl(PR_SET_CHILD_SUBREAPER, 1) != 0 || pipe(toProgram) != 0 || pipe(toTest) != 0) {
    return outcome;
  }
  pid_t program = fork();
  if (program == 0) {
    std::thread([&] {
      std::optional<ChildrenEndWithThisThread> outer;
      if (scope != Scope::kNone) outer.emplace();
      if (scope == Scope::kNested) ChildrenEndWithThisThread inner;
      if (scope == Scope::kClosed) outer.reset();
      pid_t helper = fork();
      if (helper == 0) {
        alarm(20);
        pid_t self = getpid();
        if (write(toTest[1], &self, sizeof self) != sizeof self ||
            write(toProgram[1], &self, sizeof self) != sizeof self) {
          _exit(1);
        }
        pause();
        _exit(0);
      }
      waitpid(helper, nullptr, 0);
    }).detach();
    pid_t helper = 0;
    if (read(toProgram[0], &helper, sizeof helper) != sizeof helper) _exit(3);
    std::exit(7);
  }
  close(toProgram[0]);
  close(toProgram[1]);
  close(toTest[1]);
  if (program > 0) {
    int status = 0;
    if (waitpid(program, &status, 0) == program) outcome.programStatus = status;
    if (read(toTest[0], &outcome.helper, sizeof outcome.helper) != sizeof outcome.helper) {
      outcome.helper = -1;
    }
  }
  close(toTest[0]);
  return outcome;
}

TEST(ChildrenEndWithThisThread, HelperForkedInTheScopeIsKilledWhenTheProcessEnds) {
  for (Scope scope : {Scope::kOpen, Scope::kNested}) {
    SCOPED_TRACE(scope == Scope::kOpen ? "open" : "nested");
    Outcome outcome = RunProgramThatEndsWhileItsHelperRuns(scope);
    ASSERT_GT(outcome.helper, 0);
    EXPECT_TRUE(WIFEXITED(outcome.programStatus) && WEXITSTATUS(outcome.programStatus) == 7)
        << "program status " << outcome.programStatus;
    int status = 0;
    ASSERT_EQ(waitpid(outcome.helper, &status, 0), outcome.helper);
    ASSERT_TRUE(WIFSIGNALED(status)) << "helper status " << status;
    EXPECT_EQ(WTERMSIG(status), SIGKILL);
  }
}

TEST(ChildrenEndWithThisThread, HelperForkedOutsideTheScopeOutlivesTheProcess) {
  for (Scope scope : {Scope::kNone, Scope::kClosed}) {
    SCOPED_TRACE(scope == Scope::kNone ? "none" : "closed");
    Outcome outcome = RunProgramThatEndsWhileItsHelperRuns(scope);
    ASSERT_GT(outcome.helper, 0);
    // A kill signal sent at the program's end would win over this one.
    kill(outcome.helper, SIGTERM);
    int status = 0;
    ASSERT_EQ(waitpid(outcome.helper, &status, 0), outcome.helper);
    ASSERT_TRUE(WIFSIGNALED(status)) << "helper status " << status;
    EXPECT_EQ(WTERMSIG(status), SIGTERM);
  }
}

}  // namespace
