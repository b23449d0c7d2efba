// Brimora SDL backend: what other parts of the platform layer may ask of it.
//
// The Vulkan backend presents into the SDL window that stands behind an HWND
// and must make sure SDL's video subsystem is up before it asks SDL for the
// display modes. Both calls are C-linkage and main-thread only.
#ifndef BRIMORA_PLATFORM_SDL_WINDOW_HANDLE_H
#define BRIMORA_PLATFORM_SDL_WINDOW_HANDLE_H

#include <windows.h>

struct SDL_Window;

// The SDL window created by CreateWindowExA for hWnd (always with
// SDL_WINDOW_VULKAN), or null when hWnd is not a live window of ours. After the
// window has been destroyed (WM_CLOSE -> DefWindowProcA) the handle no longer
// resolves, but the SDL window itself is only hidden and stays alive until the
// process ends, so a Vulkan surface or swap chain made on it can be released
// after the window's destruction, in any order.
extern "C" SDL_Window* BrimoraSdlWindowFromHwnd(HWND hWnd);

// Initialises SDL's video subsystem once per process (idempotent: does nothing
// when SDL_WasInit(SDL_INIT_VIDEO) already says so) with SDL's signal handlers
// turned off, so SIGINT/SIGTERM end the program as usual. Returns false when
// there is no display to open. Calling SDL_InitSubSystem(SDL_INIT_VIDEO)
// directly instead is also fine (SDL counts the calls); this one also sets the
// hints this layer relies on.
extern "C" bool BrimoraSdlEnsureVideo(void);

#endif
