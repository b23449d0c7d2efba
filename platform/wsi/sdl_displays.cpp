// The displays of window_system.h on the desktop: SDL's displays and their
// modes, and the wait for the display.
#include <SDL.h>

#include <algorithm>

#include "sdl_windowing.h"
#include "window_system.h"

namespace brimora::wsi {

// Held as one count of SDL's video subsystem, so the displays stay open
// while a DXGI object needs them, whatever the windows do meanwhile.
bool AcquireDisplays() { return brimora::sdl::InitVideoSubsystem(); }

void ReleaseDisplays() { brimora::sdl::QuitVideoSubsystem(); }

int DisplayCount() { return SDL_GetNumVideoDisplays(); }

// SDL's modes, plus the current and desktop mode: some video drivers (Xvfb's,
// SDL's offscreen one) list no usable mode but the one the display is in.
// SDL knows refresh rates only in whole hertz (0 when unknown).
std::vector<DisplayMode> DisplayModes(int display) {
  std::vector<DisplayMode> modes;
  auto add = [&modes](const SDL_DisplayMode& m) {
    if (m.w <= 0 || m.h <= 0) return;
    modes.push_back({static_cast<UINT>(m.w), static_cast<UINT>(m.h),
                     static_cast<UINT>(std::max(m.refresh_rate, 0))});
  };
  SDL_DisplayMode m;
  int n = SDL_GetNumDisplayModes(display);
  for (int i = 0; i < n; ++i) {
    if (SDL_GetDisplayMode(display, i, &m) == 0) add(m);
  }
  if (SDL_GetCurrentDisplayMode(display, &m) == 0) add(m);
  if (SDL_GetDesktopDisplayMode(display, &m) == 0) add(m);
  return modes;
}

// The Vulkan swapchain presents in FIFO mode, which itself waits for the
// display: nothing is left to wait for here.
void WaitForDisplay() {}

}  // namespace brimora::wsi
