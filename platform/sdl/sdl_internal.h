// Internal state shared by the files of the SDL backend.
#ifndef BRIMORA_PLATFORM_SDL_INTERNAL_H
#define BRIMORA_PLATFORM_SDL_INTERNAL_H

#include <SDL.h>
#include <windows.h>

#include <cstdint>

namespace brimora::sdl {

// --- video subsystem (sdl_video.cpp) ---------------------------------------
// Brings SDL video up once; false when no display can be opened.
bool EnsureVideo();
// True on the thread that brought the video subsystem up: only that thread
// may pump SDL's event queue.
bool OnVideoThread();
// True when a display server is named in the environment at all; without one
// nothing is tried (SDL would otherwise probe every driver it knows).
bool DisplayNamed();

// --- windows (window.cpp) ----------------------------------------------------
struct WindowRecord;
WindowRecord* FindWindow(HWND hwnd);
WindowRecord* FindWindowBySdlId(Uint32 windowId);
// The live window to which keyboard input goes when SDL names none.
HWND AnyLiveWindow();
SDL_Window* SdlWindowOf(WindowRecord* window);
HWND HandleOf(WindowRecord* window);
WNDPROC ProcOf(WindowRecord* window);
// Marks the whole client area as needing a WM_PAINT.
void Invalidate(WindowRecord* window);
// The first live window with a non-empty update region, or null.
HWND FirstWindowNeedingPaint();
// Sends WM_DESTROY, then hides the window and forgets its handle.
BOOL DestroyWindowRecord(HWND hwnd);

// --- virtual keys (key_state.cpp) --------------------------------------------
// The virtual-key code of an SDL scancode, 0 for keys without one here.
int VirtualKeyFromScancode(SDL_Scancode scancode);
// Records a key press for GetAsyncKeyState's "pressed since last query" bit.
void NotePress(SDL_Scancode scancode);

// --- timer (system.cpp) --------------------------------------------------------
DWORD Milliseconds();

// --- start-up timings (run_stats.cpp) -----------------------------------------
// A message box was answered (main thread, before the frame loop).
void NoteBoxAnswered();
// GetAsyncKeyState was called on the video thread.
void NoteKeyQuery();

}  // namespace brimora::sdl

#endif
