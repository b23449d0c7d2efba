// Internal state shared by the files of the SDL backend.
#ifndef BRIMORA_PLATFORM_SDL_INTERNAL_H
#define BRIMORA_PLATFORM_SDL_INTERNAL_H

#include <SDL.h>
#include <SDL_syswm.h>
#include <windows.h>

#include "sdl_windowing.h"
#include "user32_shared.h"

#include <cstdint>

namespace brimora::sdl {

// --- video subsystem (sdl_video.cpp; more in sdl_windowing.h) --------------
// True on the thread that brought the video subsystem up: only that thread
// may pump SDL's event queue.
bool OnVideoThread();

// --- a lost X display (x11_display.cpp) ----------------------------------------
// Once SDL's video is up on X11: a broken connection, or one of the program's
// windows destroyed by another client, ends the process (exit(-1)) with one
// line on standard error saying so. Called after each video start.
void WatchX11Display();
// The program's windows, by their X window (nothing for other video drivers).
void NoteX11Window(SDL_Window* window, const char* title);
// SDL's video went down: its windows with it.
void ForgetX11Windows();
// An SDL_SYSWMEVENT's message: DestroyNotify for one of the windows ends the
// process.
void NoteSystemEvent(const SDL_SysWMmsg* message);

// --- windows (window.cpp; records, queue and painting in platform/user32) ---
using brimora::user32::FindWindow;
using brimora::user32::HandleOf;
using brimora::user32::Invalidate;
using brimora::user32::WindowRecord;
WindowRecord* FindWindowBySdlId(Uint32 windowId);
SDL_Window* SdlWindowOf(WindowRecord* window);

// --- input (messages.cpp): the native-window hooks' PumpEvents and ShiftHeld --
void PumpEvents();
bool ShiftHeld();

// --- virtual keys (key_state.cpp) --------------------------------------------
// The virtual-key code of an SDL scancode, 0 for keys without one here.
int VirtualKeyFromScancode(SDL_Scancode scancode);
// Records a key press for GetAsyncKeyState's "pressed since last query" bit.
void NotePress(SDL_Scancode scancode);

}  // namespace brimora::sdl

#endif
