// The SDL window behind each HWND: the native-window hooks of the shared
// window manager (platform/user32), registered by RegisterNativeWindows, and
// the lookups other parts of the layer use. Classes, records, the frame rule,
// painting and DefWindowProcA live in platform/user32.
#include "sdl_internal.h"
#include "window_icon.h"

namespace brimora::user32 {

struct NativeWindow {
  SDL_Window* sdl = nullptr;
  Uint32 sdlId = 0;
};

}  // namespace brimora::user32

namespace brimora::sdl {
namespace {

using brimora::user32::NativeWindow;
using brimora::user32::NativeWindowRequest;

NativeWindow* CreateNativeWindow(const NativeWindowRequest& request) {
  if (!EnsureVideo()) return nullptr;
  int x = SDL_WINDOWPOS_UNDEFINED;
  int y = SDL_WINDOWPOS_UNDEFINED;
  if (!request.defaultPosition) {
    x = request.x;
    y = request.y;
  }
  Uint32 flags = SDL_WINDOW_VULKAN | SDL_WINDOW_HIDDEN;
  if ((request.style & WS_THICKFRAME) != 0) flags |= SDL_WINDOW_RESIZABLE;
  if ((request.style & WS_CAPTION) != WS_CAPTION) flags |= SDL_WINDOW_BORDERLESS;
  SDL_Window* sdlWindow =
      SDL_CreateWindow(request.title, x, y, request.width, request.height, flags);
  // A video driver without Vulkan (SDL's offscreen driver, which brimora-capture
  // chooses to run without a display) still gives a window with a client area;
  // a swap chain then cannot present to it.
  if (sdlWindow == nullptr) {
    sdlWindow = SDL_CreateWindow(request.title, x, y, request.width, request.height,
                                 flags & ~static_cast<Uint32>(SDL_WINDOW_VULKAN));
  }
  if (sdlWindow == nullptr) return nullptr;
  NoteX11Window(sdlWindow, request.title);
  SetWindowIcon(sdlWindow);
  auto* window = new NativeWindow;
  window->sdl = sdlWindow;
  window->sdlId = SDL_GetWindowID(sdlWindow);
  return window;
}

bool ShowNativeWindow(NativeWindow* window, int nCmdShow) {
  bool wasVisible = (SDL_GetWindowFlags(window->sdl) & SDL_WINDOW_SHOWN) != 0;
  switch (nCmdShow) {
    case SW_HIDE:
      SDL_HideWindow(window->sdl);
      break;
    case SW_SHOWMINIMIZED:
    case SW_MINIMIZE:
    case 7:  // SW_SHOWMINNOACTIVE
      SDL_ShowWindow(window->sdl);
      SDL_MinimizeWindow(window->sdl);
      break;
    case SW_SHOWMAXIMIZED:
      SDL_ShowWindow(window->sdl);
      SDL_MaximizeWindow(window->sdl);
      break;
    default:  // SW_SHOWNORMAL, SW_SHOW, SW_SHOWDEFAULT, SW_RESTORE, ...
      SDL_ShowWindow(window->sdl);
      if (nCmdShow == SW_SHOWNORMAL || nCmdShow == 9 /* SW_RESTORE */) {
        SDL_RestoreWindow(window->sdl);
      }
      break;
  }
  return wasVisible;
}

// Hidden, not destroyed: a swap chain presenting into it may be released
// only after this (see SdlWindowOf).
void HideNativeWindow(NativeWindow* window) { SDL_HideWindow(window->sdl); }

void NativeClientSize(NativeWindow* window, int* width, int* height) {
  SDL_GetWindowSizeInPixels(window->sdl, width, height);
}

}  // namespace

void RegisterNativeWindows() {
  brimora::user32::RegisterNativeWindowHooks(
      {CreateNativeWindow, ShowNativeWindow, HideNativeWindow, NativeClientSize, PumpEvents, ShiftHeld});
}

WindowRecord* FindWindowBySdlId(Uint32 windowId) {
  return brimora::user32::FindLiveWindow(
      [windowId](const WindowRecord& w) { return w.native->sdlId == windowId; });
}

SDL_Window* SdlWindowOf(WindowRecord* window) { return window->native->sdl; }

SDL_Window* SdlWindowOf(HWND hWnd) {
  WindowRecord* window = FindWindow(hWnd);
  return window != nullptr ? window->native->sdl : nullptr;
}

}  // namespace brimora::sdl
