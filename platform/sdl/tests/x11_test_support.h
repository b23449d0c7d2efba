// Helpers for tests that drive an X display with the command-line tools
// (xwininfo, xdotool) the way a user would.
#ifndef BRIMORA_PLATFORM_SDL_TESTS_X11_TEST_SUPPORT_H
#define BRIMORA_PLATFORM_SDL_TESTS_X11_TEST_SUPPORT_H

#include <SDL.h>
#include <SDL_syswm.h>
#include <gtest/gtest.h>

#include "scoped_environment.h"
#include "virtual_display.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstring>

extern char** environ;

namespace brimora::sdl::testing {

inline bool HaveDisplay() {
  const char* display = std::getenv("DISPLAY");
  return display != nullptr && display[0] != '\0';
}

inline bool HaveTool(const char* tool) {
  std::string command = std::string("command -v ") + tool + " >/dev/null 2>&1";
  return std::system(command.c_str()) == 0;
}

// A virtual display of the test's own (Xvfb), so that keyboard focus and
// simulated keys are not shared with tests running beside it. Sets DISPLAY
// for this process while it lives and puts it back afterwards; a server that
// does not come up fails the test with its own messages.
class PrivateDisplay {
 public:
  PrivateDisplay() : display_("1280x1024x24") {
    if (!display_.ok()) ADD_FAILURE() << display_.error();
  }
  bool ok() const { return display_.ok(); }
  pid_t pid() const { return display_.pid(); }

 private:
  brimora::testing::VirtualDisplay display_;
};

// Starts a helper process that waits (up to 20 s) for the top-level window
// titled `title`, focuses it and presses `key`, so that the caller can block in
// a modal call meanwhile without other threads of its own. As a watchdog it
// ends the X server `xvfb` 20 s later, which makes an unanswered box return.
// End it with StopHelper once the modal call has returned.
inline pid_t SpawnKeyPresser(const std::string& title, const std::string& key, pid_t xvfb) {
  std::string script =
      "i=0; while [ $i -lt 200 ]; do "
      "id=$(xwininfo -root -children 2>/dev/null | grep -F '\"" + title +
      "\"' | awk '{print $1}' | head -n1); "
      "if [ -n \"$id\" ]; then xdotool windowfocus --sync \"$id\" key " + key + "; break; fi; "
      "sleep 0.1; i=$((i+1)); done; sleep 20; kill " + std::to_string(xvfb);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  const char* argv[] = {"sh", "-c", script.c_str(), nullptr};
  pid_t pid = 0;
  int spawned = posix_spawn(&pid, "/bin/sh", &actions, nullptr, const_cast<char**>(argv), environ);
  posix_spawn_file_actions_destroy(&actions);
  return spawned == 0 ? pid : 0;
}

inline void StopHelper(pid_t pid) {
  if (pid <= 0) return;
  kill(pid, SIGKILL);
  waitpid(pid, nullptr, 0);
}

#define BRIMORA_REQUIRE_X11()                                                     \
  do {                                                                            \
    if (!::brimora::sdl::testing::HaveDisplay()) GTEST_SKIP() << "no DISPLAY";    \
    if (!::brimora::sdl::testing::HaveTool("xdotool") ||                          \
        !::brimora::sdl::testing::HaveTool("xwininfo")) {                         \
      GTEST_SKIP() << "xdotool/xwininfo missing";                                 \
    }                                                                             \
  } while (0)

// Runs a shell command and returns what it printed. The output goes through a
// file, not a pipe: SDL's message box forks a child on another thread, and a
// child forked while a pipe is open would keep that pipe open for good.
inline std::string Shell(const std::string& command) {
  std::string path = ::testing::TempDir() + "brimora_shell_" + std::to_string(getpid()) + ".out";
  std::string full = "(" + command + ") > '" + path + "' 2>/dev/null";
  if (std::system(full.c_str()) == -1) return {};
  std::string out;
  if (FILE* file = std::fopen(path.c_str(), "r")) {
    char buffer[256];
    while (std::fgets(buffer, sizeof buffer, file) != nullptr) out += buffer;
    std::fclose(file);
  }
  std::remove(path.c_str());
  return out;
}

// The X id of the top-level window titled exactly `title`, waiting up to twenty
// seconds for it to appear; empty if it does not.
inline std::string WaitForWindowTitled(const std::string& title) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (std::chrono::steady_clock::now() < deadline) {
    std::string id = Shell("xwininfo -root -children | grep -F '\"" + title +
                         "\"' | awk '{print $1}' | head -n1");
    while (!id.empty() && (id.back() == '\n' || id.back() == ' ')) id.pop_back();
    if (!id.empty()) return id;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return {};
}

inline std::string XidOf(SDL_Window* window) {
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  if (!SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11) return {};
  return std::to_string(static_cast<unsigned long>(info.info.x11.window));
}

}  // namespace brimora::sdl::testing

#endif
