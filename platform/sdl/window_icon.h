// The demo's icon on its windows (the same picture as the installed hicolor
// icons, assets/icons/brimora-128.png, carried in the program's data).
#ifndef BRIMORA_PLATFORM_SDL_WINDOW_ICON_H
#define BRIMORA_PLATFORM_SDL_WINDOW_ICON_H

#include <SDL.h>

namespace brimora::sdl {

// Gives the window the demo's icon (on X11 its _NET_WM_ICON, which task bars
// and window switchers show). Decoded once per process; a picture that
// cannot be decoded leaves the window without an icon, nothing else.
void SetWindowIcon(SDL_Window* window);

}  // namespace brimora::sdl

#endif
