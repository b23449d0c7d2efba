// The tests on the SDL backend (its own, the window-system room's) start as
// the program does: the backend's native windows registered with the shared
// window manager before any test makes a window.
#include <gtest/gtest.h>

#include "sdl_windowing.h"

int main(int argc, char** argv) {
  brimora::sdl::RegisterNativeWindows();
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
