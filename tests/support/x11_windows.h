// Finding an X window by its title and pressing keys in it, as a user would,
// for C++ tests on an X display ($DISPLAY; see virtual_display.h for a
// private one). Each call runs the shell helper x11-windows.sh, which the
// tests' shell scripts use too; the same helper exists for Python
// (x11_windows.py).
#ifndef BRIMORA_TESTS_SUPPORT_X11_WINDOWS_H
#define BRIMORA_TESTS_SUPPORT_X11_WINDOWS_H

#include <gtest/gtest.h>

#include <sys/types.h>

#include <string>
#include <vector>

namespace brimora::testing {

bool HaveDisplay();                // DISPLAY is set and not empty
bool HaveTool(const char* tool);   // a command of that name is on PATH

// Runs a shell command with x11-windows.sh's functions defined and returns
// what it wrote on standard output (standard error is dropped). The output
// goes through a file, not a pipe: SDL's message box forks a child on another
// thread, and a child forked while a pipe is open would keep it open for good.
std::string ShellOutput(const std::string& command);

// The X id ("0x...") of a shown top-level window titled exactly `title`,
// waiting up to `seconds` for it; empty if none came.
std::string WaitForWindowTitled(const std::string& title, int seconds = 20);

// The titles of every top-level window, shown or not.
std::vector<std::string> TopLevelWindowTitles();

// Gives the window the keyboard focus (and keeps trying for a few seconds);
// false if it never took it.
bool FocusWindow(const std::string& window);
// Focuses the window and presses `key` (xdotool's names: Return, Escape,
// space, alt+F4); false if the window never took the focus.
bool PressKey(const std::string& window, const std::string& key);

// Starts a helper process that waits (up to 20 s) for the shown top-level
// window titled `title`, focuses it and presses `key`, so that the caller can
// block in a modal call meanwhile without other threads of its own. As a
// watchdog it ends the process `watched` (the X server) 20 s later, which
// makes an unanswered box return. Returns its pid (0 if it could not start);
// end it with StopHelper once the modal call has returned.
pid_t SpawnKeyPresser(const std::string& title, const std::string& key, pid_t watched);
void StopHelper(pid_t pid);

}  // namespace brimora::testing

// Skips the test without a display or without the tools the helpers call.
#define BRIMORA_REQUIRE_X11()                                                   \
  do {                                                                          \
    if (!::brimora::testing::HaveDisplay()) GTEST_SKIP() << "no DISPLAY";       \
    if (!::brimora::testing::HaveTool("xdotool") ||                             \
        !::brimora::testing::HaveTool("xwininfo")) {                            \
      GTEST_SKIP() << "xdotool/xwininfo missing";                               \
    }                                                                           \
  } while (0)

#endif
