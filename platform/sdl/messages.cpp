// SDL's events as window messages, for the shared queue (platform/user32):
// window close -> WM_CLOSE, moved -> WM_MOVE, resized -> WM_SIZE (and a
// repaint), exposed/shown -> repaint, focus -> WM_SETFOCUS / WM_KILLFOCUS,
// keys -> WM_KEYDOWN/WM_KEYUP (WM_SYSKEYDOWN/WM_SYSKEYUP while Alt is held, and
// for F10), mouse motion and the left button. Other events (SDL_QUIT
// included) are dropped: a program ends through its window. The window
// system's own events go to the watch of a lost display (x11_display.cpp).
// Only the thread that brought SDL's video up pumps its events.
#include "sdl_internal.h"

namespace brimora::sdl {
namespace {

using brimora::user32::MakeLParam;
using brimora::user32::Post;

HWND WindowOfEvent(Uint32 windowId) {
  if (WindowRecord* window = FindWindowBySdlId(windowId)) return HandleOf(window);
  return nullptr;
}

void TranslateWindowEvent(const SDL_WindowEvent& e) {
  WindowRecord* window = FindWindowBySdlId(e.windowID);
  if (window == nullptr) return;
  HWND hwnd = HandleOf(window);
  switch (e.event) {
    case SDL_WINDOWEVENT_CLOSE:
      Post(hwnd, WM_CLOSE, 0, 0);
      break;
    case SDL_WINDOWEVENT_EXPOSED:
    case SDL_WINDOWEVENT_SHOWN:
      Invalidate(window);
      break;
    case SDL_WINDOWEVENT_SIZE_CHANGED: {
      Uint32 flags = SDL_GetWindowFlags(SdlWindowOf(window));
      WPARAM kind = (flags & SDL_WINDOW_MINIMIZED) != 0   ? 1   // SIZE_MINIMIZED
                    : (flags & SDL_WINDOW_MAXIMIZED) != 0 ? 2   // SIZE_MAXIMIZED
                                                          : 0;  // SIZE_RESTORED
      Post(hwnd, WM_SIZE, kind, MakeLParam(e.data1, e.data2));
      Invalidate(window);  // CS_HREDRAW | CS_VREDRAW: all of it
      break;
    }
    case SDL_WINDOWEVENT_MOVED:
      Post(hwnd, WM_MOVE, 0, MakeLParam(e.data1, e.data2));
      break;
    case SDL_WINDOWEVENT_FOCUS_GAINED:
      Post(hwnd, WM_SETFOCUS, 0, 0);
      break;
    case SDL_WINDOWEVENT_FOCUS_LOST:
      Post(hwnd, WM_KILLFOCUS, 0, 0);
      break;
    default:
      break;
  }
}

void TranslateKeyEvent(const SDL_KeyboardEvent& e) {
  int vk = VirtualKeyFromScancode(e.keysym.scancode);
  if (vk == 0) return;
  HWND hwnd = WindowOfEvent(e.windowID);
  if (hwnd == nullptr) hwnd = brimora::user32::AnyLiveWindow();
  if (hwnd == nullptr) return;
  bool down = e.type == SDL_KEYDOWN;
  bool alt = (e.keysym.mod & KMOD_ALT) != 0 || (down && vk == VK_MENU);
  bool system = alt || vk == 0x79;  // VK_F10
  UINT message = down ? (system ? WM_SYSKEYDOWN : WM_KEYDOWN) : (system ? WM_SYSKEYUP : WM_KEYUP);
  // lParam: repeat count 1, scan code, context (Alt) bit 29, previous state
  // bit 30, transition bit 31.
  DWORD l = 1u | ((static_cast<DWORD>(e.keysym.scancode) & 0xFFu) << 16);
  if (alt) l |= 1u << 29;
  if (!down || e.repeat != 0) l |= 1u << 30;
  if (!down) l |= 1u << 31;
  Post(hwnd, message, static_cast<WPARAM>(vk), static_cast<LPARAM>(static_cast<int32_t>(l)));
}

void TranslateEvent(const SDL_Event& e) {
  switch (e.type) {
    case SDL_WINDOWEVENT:
      TranslateWindowEvent(e.window);
      break;
    case SDL_KEYDOWN:
    case SDL_KEYUP:
      TranslateKeyEvent(e.key);
      break;
    case SDL_MOUSEMOTION:
      if (HWND hwnd = WindowOfEvent(e.motion.windowID)) {
        WPARAM buttons = (e.motion.state & SDL_BUTTON_LMASK) != 0 ? 1 : 0;  // MK_LBUTTON
        Post(hwnd, WM_MOUSEMOVE, buttons, MakeLParam(e.motion.x, e.motion.y));
      }
      break;
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP:
      if (e.button.button != SDL_BUTTON_LEFT) break;
      if (HWND hwnd = WindowOfEvent(e.button.windowID)) {
        bool down = e.type == SDL_MOUSEBUTTONDOWN;
        Post(hwnd, down ? WM_LBUTTONDOWN : WM_LBUTTONUP, down ? 1 : 0,
             MakeLParam(e.button.x, e.button.y));
      }
      break;
    case SDL_SYSWMEVENT:
      NoteSystemEvent(e.syswm.msg);
      break;
    default:
      break;
  }
}

}  // namespace

void PumpEvents() {
  if (!OnVideoThread()) return;
  SDL_Event event;
  while (SDL_PollEvent(&event) != 0) TranslateEvent(event);
}

bool ShiftHeld() { return (SDL_GetModState() & KMOD_SHIFT) != 0; }

}  // namespace brimora::sdl
