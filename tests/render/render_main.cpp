// The render tests' entry point. The program's window is never shown; with
// no display SDL's offscreen video driver gives it. Mesa's device-selection
// Vulkan layer looks for a Wayland display and complains on standard error
// when there is none; the layer chooses its device itself.
#include <gtest/gtest.h>

#include <cstdlib>

int main(int argc, char** argv) {
  if (std::getenv("DISPLAY") == nullptr && std::getenv("WAYLAND_DISPLAY") == nullptr) {
    setenv("SDL_VIDEODRIVER", "offscreen", 0);
  }
  setenv("NODEVICE_SELECT", "1", 0);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
