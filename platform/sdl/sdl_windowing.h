// What the SDL backend offers beside the Windows functions it implements
// (platform/include): to the program's entry and to the mains that bring
// their own (registering the native windows, bringing video up), and to the
// window-system room (platform/wsi) and this backend's tests (the SDL window
// behind an HWND, a count of the video subsystem for the displays). Nothing
// of the drawing side includes it.
#ifndef BRIMORA_PLATFORM_SDL_WINDOWING_H
#define BRIMORA_PLATFORM_SDL_WINDOWING_H

#include <windows.h>

struct SDL_Window;

namespace brimora::sdl {

// Registers this backend's native windows and input with the shared window
// manager (user32::RegisterNativeWindowHooks, platform/user32). Called at
// start-up, before the first window; calls after the first change nothing.
void RegisterNativeWindows();

// --- video subsystem (sdl_video.cpp) ---------------------------------------
// Brings SDL video up once per process (nothing happens when SDL_WasInit
// says it is up) and makes the calling thread the one that pumps events;
// false when no display can be opened.
bool EnsureVideo();
// One more SDL_InitSubSystem(SDL_INIT_VIDEO) (SDL counts them; each is matched
// by SDL_QuitSubSystem), with SDL's signal handlers turned off so that
// SIGINT/SIGTERM end the program.
bool InitVideoSubsystem();
// Matches one InitVideoSubsystem: SDL_QuitSubSystem(SDL_INIT_VIDEO). When that
// was the last count SDL's windows are gone with its video, and the watch of
// a lost X display forgets them.
void QuitVideoSubsystem();
// True when a display server is named in the environment at all; without one
// nothing is tried (SDL would otherwise probe every driver it knows).
bool DisplayNamed();

// --- windows (window.cpp) ------------------------------------------------------
// The SDL window CreateWindowExA made for hWnd, or null when hWnd is not a
// live window. It is made with SDL_WINDOW_VULKAN unless the video driver has
// no Vulkan (SDL's offscreen driver). After the window has been destroyed
// (WM_CLOSE -> DefWindowProcA) the handle no longer resolves, but the SDL
// window stays, hidden, until the process ends, so a surface or swap chain
// made on it can be released after the window's destruction, in any order.
SDL_Window* SdlWindowOf(HWND hWnd);

}  // namespace brimora::sdl

#endif
