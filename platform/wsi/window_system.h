// The window interface between the two halves of the platform layer.
//
// A user32 backend (platform/sdl on the desktop, platform/web in the browser)
// owns the windows and the displays; a drawing backend (platform/vulkan,
// platform/webgl) draws into them. This header is all that passes between
// them. The user32 backend defines the first group of functions, the drawing
// backend the second; each is an ordinary definition in exactly one library,
// so a program that links one side without the other fails to link.
//
// All of it is called on the thread that creates the windows (the program's
// main thread), except where a function says otherwise.
#ifndef BRIMORA_PLATFORM_USER32_NATIVE_WINDOW_H
#define BRIMORA_PLATFORM_USER32_NATIVE_WINDOW_H

#include <windows.h>

#include <vector>

#if !defined(__EMSCRIPTEN__)
struct SDL_Window;
#endif

namespace brimora::user32 {

#if defined(__EMSCRIPTEN__)
// The CSS selector of the window's canvas (such as "#canvas"), for
// emscripten_webgl_create_context. The canvas' width and height are the
// client size; CSS scales it on the page. The string lives as long as the
// process.
using NativeHandle = const char*;
#else
// The SDL window, made with SDL_WINDOW_VULKAN unless the video driver has no
// Vulkan (SDL's offscreen driver): a drawing backend checks the flag.
using NativeHandle = SDL_Window*;
#endif

struct DisplayMode {
  UINT width = 0, height = 0;
  UINT refreshHz = 0;  // 0 when unknown
};

// --- defined by the user32 backend ---------------------------------------------

// The native window created by CreateWindowExA for hWnd, or null when hWnd is
// not a live window. After the window has been destroyed (WM_CLOSE ->
// DefWindowProcA) the handle no longer resolves, but the native window stays
// until the process ends, so a surface or swap chain made on it can be
// released after the window's destruction, in any order.
NativeHandle NativeHandleOf(HWND hWnd);

// The size in pixels of a drawing surface on hWnd's client area; false when
// hWnd is not a live window.
bool DrawableSize(HWND hWnd, UINT* width, UINT* height);

// Opens the displays for the calls below; each call that returns true is
// matched by one ReleaseDisplays. False: no display can be opened (then there
// are no displays, and ReleaseDisplays is not called).
bool AcquireDisplays();
void ReleaseDisplays();
int DisplayCount();
// Display i's modes, in any order, duplicates allowed: every mode the display
// lists plus its current and desktop mode.
std::vector<DisplayMode> DisplayModes(int display);

// Called by a drawing backend after it has handed a frame to the display:
// returns once the display is ready for the next one (Present's sync
// interval 1). Where the drawing interface waits by itself (a FIFO Vulkan
// swapchain) this returns at once.
void WaitForDisplay();

// --- defined by the drawing backend -----------------------------------------------

// Starts the drawing backend's own start-up work on a thread of its own, so
// that the first device finds it done (see platform/vulkan/vk_warmup.h).
// Called once by the process entry, after the display has been opened on the
// main thread; calls after the first do nothing.
void StartDrawingWarmUp();

}  // namespace brimora::user32

#endif
