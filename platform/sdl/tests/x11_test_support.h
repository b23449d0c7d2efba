// What the SDL backend's tests on an X display add to the tests' own helpers
// (tests/support/x11_windows.h): a display of the test's own, and the X id of
// an SDL window.
#ifndef BRIMORA_PLATFORM_SDL_TESTS_X11_TEST_SUPPORT_H
#define BRIMORA_PLATFORM_SDL_TESTS_X11_TEST_SUPPORT_H

#include <SDL.h>
#include <SDL_syswm.h>
#include <gtest/gtest.h>

#include "virtual_display.h"
#include "x11_windows.h"

#include <string>

#include <sys/types.h>

namespace brimora::sdl::testing {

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

inline std::string XidOf(SDL_Window* window) {
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  if (!SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11) return {};
  return std::to_string(static_cast<unsigned long>(info.info.x11.window));
}

}  // namespace brimora::sdl::testing

#endif
