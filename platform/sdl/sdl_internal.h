// Internal state shared by the files of the SDL backend.
#ifndef BRIMORA_PLATFORM_SDL_INTERNAL_H
#define BRIMORA_PLATFORM_SDL_INTERNAL_H

#include <SDL.h>
#include <windows.h>

#include "user32_shared.h"

#include <cstdint>

namespace brimora::sdl {

// --- video subsystem (sdl_video.cpp) ---------------------------------------
// Brings SDL video up once per process (nothing happens when SDL_WasInit
// says it is up) and makes the calling thread the one that pumps events;
// false when no display can be opened.
bool EnsureVideo();
// One more SDL_InitSubSystem(SDL_INIT_VIDEO) (SDL counts them; each is matched
// by SDL_QuitSubSystem), with SDL's signal handlers turned off so that
// SIGINT/SIGTERM end the program.
bool InitVideoSubsystem();
// True on the thread that brought the video subsystem up: only that thread
// may pump SDL's event queue.
bool OnVideoThread();
// True when a display server is named in the environment at all; without one
// nothing is tried (SDL would otherwise probe every driver it knows).
bool DisplayNamed();

// --- windows (window.cpp; records, queue and painting in platform/user32) ---
using brimora::user32::FindWindow;
using brimora::user32::HandleOf;
using brimora::user32::Invalidate;
using brimora::user32::WindowRecord;
WindowRecord* FindWindowBySdlId(Uint32 windowId);
SDL_Window* SdlWindowOf(WindowRecord* window);

// --- virtual keys (key_state.cpp) --------------------------------------------
// The virtual-key code of an SDL scancode, 0 for keys without one here.
int VirtualKeyFromScancode(SDL_Scancode scancode);
// Records a key press for GetAsyncKeyState's "pressed since last query" bit.
void NotePress(SDL_Scancode scancode);

// --- timer (system.cpp) --------------------------------------------------------
DWORD Milliseconds();

}  // namespace brimora::sdl

#endif
