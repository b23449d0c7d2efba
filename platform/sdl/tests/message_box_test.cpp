// MessageBoxA: answered from the keyboard on a display, and written to
// standard error where there is none.
#include <gtest/gtest.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>
#include <windows.h>

#include <cstdlib>
#include <chrono>
#include <csignal>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "fresh_process.h"
#include "scoped_environment.h"
#include "x11_test_support.h"

namespace {

using brimora::testing::PressKey;
using brimora::testing::SpawnKeyPresser;
using brimora::testing::StopHelper;
using brimora::testing::TopLevelWindowTitles;
using brimora::testing::WaitForWindowTitled;

TEST(MessageBoxWithoutDisplay, WritesCaptionAndTextToStandardErrorAndReturnsZero) {
  brimora::testing::ScopedEnvironment environment;
  environment.Unset("WAYLAND_DISPLAY").Unset("SDL_VIDEODRIVER");
  struct Case {
    const char* display;  // null: unset
    UINT type;
  };
  // No display named, and one named that does not answer.
  const Case cases[] = {{nullptr, MB_YESNO}, {nullptr, MB_OK}, {":9999", MB_OK}};
  for (const Case& c : cases) {
    if (c.display == nullptr) {
      environment.Unset("DISPLAY");
    } else {
      environment.Set("DISPLAY", c.display);
    }
    ::testing::internal::CaptureStderr();
    int result = MessageBoxA(nullptr, "1280x720=Yes\n1920x1080=No", "Guru Meditation", c.type);
    std::string written = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(result, 0);
    // SDL may add its own complaints before ours; ours is the last line.
    const std::string line = "Guru Meditation: 1280x720=Yes\n1920x1080=No\n";
    ASSERT_GE(written.size(), line.size()) << written;
    EXPECT_EQ(written.substr(written.size() - line.size()), line);
    // On a display named but not shown, the line before says why, in SDL's words.
    const std::string why = "brimora: the message box could not be shown (SDL: ";
    const size_t at = written.find(why);
    if (c.display == nullptr) {
      EXPECT_EQ(at, std::string::npos) << written;
    } else {
      ASSERT_NE(at, std::string::npos) << written;
      const size_t end = written.find(")\n", at);
      ASSERT_NE(end, std::string::npos) << written;
      EXPECT_GT(end, at + why.size()) << "no reason given: " << written;
      EXPECT_EQ(end + 2, written.size() - line.size()) << "the reason comes right before the text: " << written;
    }
  }
}

struct KeyAnswer {
  const char* name;
  UINT type;
  const char* key;
  int expected;
};

// Names the case in test listings (the default would print the raw bytes).
void PrintTo(const KeyAnswer& answer, std::ostream* out) { *out << answer.name; }

class MessageBoxByKey : public ::testing::TestWithParam<KeyAnswer> {};

TEST_P(MessageBoxByKey, ReturnAndEscapePressTheFlaggedButtons) {
  BRIMORA_REQUIRE_X11();
  brimora::sdl::testing::PrivateDisplay display;
  ASSERT_TRUE(display.ok()) << "could not start Xvfb";
  const KeyAnswer& c = GetParam();
  std::string title = "brimora box test " + std::to_string(getpid());
  // The box is shown on this thread, with no other thread of ours running:
  // SDL forks a helper process for it.
  pid_t presser = SpawnKeyPresser(title, c.key, display.pid());
  ASSERT_GT(presser, 0);
  auto start = std::chrono::steady_clock::now();
  int result = MessageBoxA(nullptr, "Press a key", title.c_str(), c.type);
  auto waited = std::chrono::steady_clock::now() - start;
  StopHelper(presser);
  EXPECT_LT(waited, std::chrono::seconds(20)) << "nobody answered the box";
  EXPECT_EQ(result, c.expected);
}

INSTANTIATE_TEST_SUITE_P(Buttons, MessageBoxByKey,
                         ::testing::Values(KeyAnswer{"YesNo_Return", MB_YESNO, "Return", IDYES},
                                           KeyAnswer{"YesNo_Escape", MB_YESNO, "Escape", IDNO},
                                           KeyAnswer{"Ok_Return", MB_OK, "Return", IDOK},
                                           KeyAnswer{"Ok_Escape", MB_OK, "Escape", IDOK},
                                           KeyAnswer{"OkCancel_Escape", MB_OKCANCEL, "Escape",
                                                     IDCANCEL},
                                           KeyAnswer{"YesNoCancel_Escape", MB_YESNOCANCEL,
                                                     "Escape", IDCANCEL}),
                         [](const ::testing::TestParamInfo<KeyAnswer>& info) {
                           return std::string(info.param.name);
                         });

// The process ends while a box is open on another thread, as the program does
// when its window is closed while the audio thread's "Error" box is up: the
// box's helper process goes with it, and with it the box and the last hold on
// the process's X connection. Two boxes are open at once, one on each thread;
// answering the main thread's box lets it end the process.
TEST(MessageBoxAtExit, BoxOpenOnAnotherThreadEndsWithTheProcess) {
  BRIMORA_REQUIRE_X11();
  // The program below is a fork of this process: it must not share a video
  // connection that this process opened for an earlier test.
  brimora::testing::InFreshProcess([] {
    brimora::sdl::testing::PrivateDisplay display;
    ASSERT_TRUE(display.ok()) << "could not start Xvfb";
    // Orphans come to this process, so that the helper can be seen to end.
    ASSERT_EQ(prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
    const std::string id = std::to_string(getpid());
    const std::string worker = "brimora box on a worker thread " + id;
    const std::string main = "brimora box on the main thread " + id;
    int go[2];
    ASSERT_EQ(pipe(go), 0);
    pid_t program = fork();
    ASSERT_GE(program, 0);
    if (program == 0) {  // the program
      close(go[1]);
      std::thread([&] {
        MessageBoxA(nullptr, "Left open", worker.c_str(), MB_OK);
        _exit(2);  // answered: not what this case does
      }).detach();
      char byte;
      if (read(go[0], &byte, 1) != 1) _exit(3);
      MessageBoxA(nullptr, "Answered", main.c_str(), MB_OK);
      std::exit(7);
    }
    close(go[0]);
    std::string workerBox = WaitForWindowTitled(worker);
    if (workerBox.empty()) {
      kill(program, SIGKILL);
      waitpid(program, nullptr, 0);
      close(go[1]);
      FAIL() << "the worker thread's box did not appear on this display";
    }
    signal(SIGPIPE, SIG_IGN);  // a program that died early is reported, not fatal here
    ASSERT_EQ(write(go[1], "g", 1), 1);
    close(go[1]);
    std::string mainBox = WaitForWindowTitled(main);
    EXPECT_FALSE(mainBox.empty()) << "the main thread's box did not appear";
    if (!mainBox.empty()) PressKey(mainBox, "Return");

    int status = 0;
    pid_t ended = 0;
    std::vector<int> orphanStatuses;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (std::chrono::steady_clock::now() < deadline) {
      pid_t pid = waitpid(-1, &status, WNOHANG);
      if (pid == program) {
        ended = pid;
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 7) << "status " << status;
      } else if (pid > 0 && pid != display.pid()) {
        orphanStatuses.push_back(status);  // the worker box's helper
      }
      if (ended != 0 && !orphanStatuses.empty()) break;
      if (pid <= 0) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    if (ended == 0) {
      kill(program, SIGKILL);
      waitpid(program, nullptr, 0);
      FAIL() << "the program did not end after its main thread's box was answered";
    }
    ASSERT_EQ(orphanStatuses.size(), 1u) << "the worker box's helper process did not end";
    EXPECT_TRUE(WIFSIGNALED(orphanStatuses[0]) && WTERMSIG(orphanStatuses[0]) == SIGKILL)
        << "status " << orphanStatuses[0];
    // The server drops a closed connection's windows on its next turn.
    std::string left;
    for (int i = 0; i < 100; ++i) {
      left.clear();
      for (const std::string& title : TopLevelWindowTitles()) {
        if (title.find("brimora box on") != std::string::npos) left += title + "\n";
      }
      if (left.empty()) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    EXPECT_EQ(left, "") << "still on the display";
  });
}

}  // namespace
