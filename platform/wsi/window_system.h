// The window system as the drawing side sees it: the one header of the
// window-system room (platform/wsi) that the Direct3D front (platform/d3d11)
// and the drawing backends (platform/vulkan, platform/webgl) include, and the
// only way they reach windows and displays.
//
// The room is the one place that knows both a window and a drawing surface.
// It asks the user32 backend (platform/sdl on the desktop, platform/web in
// the browser) for what lies behind an HWND and hands the drawing side an
// opaque NativeHandle, from which a backend gets its surface through the
// room's header for its interface (vulkan_surface.h, canvas_surface.h). The
// windowing side never includes this header and never calls the drawing
// side.
//
// All of it is called on the thread that creates the windows (the program's
// main thread), except where a function says otherwise.
#ifndef BRIMORA_PLATFORM_WSI_WINDOW_SYSTEM_H
#define BRIMORA_PLATFORM_WSI_WINDOW_SYSTEM_H

#include <windows.h>

#include <vector>

namespace brimora::wsi {

// What lies behind an HWND (an SDL window on the desktop, a canvas in the
// browser). Opaque outside the room.
struct NativeWindow;
using NativeHandle = const NativeWindow*;

struct DisplayMode {
  UINT width = 0, height = 0;
  UINT refreshHz = 0;  // 0 when unknown
};

// --- windows -----------------------------------------------------------------

// The native window CreateWindowExA created for hWnd, or null when hWnd is not
// a live window. After the window has been destroyed (WM_CLOSE ->
// DefWindowProcA) the HWND no longer resolves, but the native window stays
// until the process ends, so a handle taken before, and a surface or swap
// chain made on it, can be released after the window's destruction, in any
// order.
NativeHandle NativeHandleOf(HWND hWnd);

// The size in pixels of a drawing surface on the window's client area;
// false when hWnd is not a live window or the handle is null.
bool DrawableSize(HWND hWnd, UINT* width, UINT* height);
bool DrawableSize(NativeHandle window, UINT* width, UINT* height);

// --- displays ----------------------------------------------------------------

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

}  // namespace brimora::wsi

#endif
