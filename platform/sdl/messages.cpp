// The message queue: posted messages of the calling thread, with the SDL
// events of its windows translated into them, then WM_QUIT, then WM_PAINT for
// a window whose client area needs painting (the order of Windows' queue).
//
// Translated events: window close -> WM_CLOSE, moved -> WM_MOVE, resized ->
// WM_SIZE (and a repaint), exposed/shown -> repaint, focus -> WM_SETFOCUS /
// WM_KILLFOCUS, keys -> WM_KEYDOWN/WM_KEYUP (WM_SYSKEYDOWN/WM_SYSKEYUP while
// Alt is held, and for F10), mouse motion and the left button. Other events
// (SDL_QUIT included) are dropped: a program ends through its window.
#include <deque>

#include "sdl_internal.h"

namespace brimora::sdl {
namespace {

struct Queue {
  std::deque<MSG> posted;
  bool quitPosted = false;
  int quitCode = 0;
};

// Each thread has its own queue, as on Windows; held on the heap and never
// freed, so that nothing is torn down while the process exits.
Queue& ThisThreadQueue() {
  thread_local Queue* queue = new Queue;
  return *queue;
}

LPARAM MakeLParam(int low, int high) {
  return static_cast<LPARAM>(static_cast<DWORD>(static_cast<WORD>(low)) |
                             (static_cast<DWORD>(static_cast<WORD>(high)) << 16));
}

void Post(Queue& queue, HWND hwnd, UINT message, WPARAM w, LPARAM l) {
  MSG msg{};
  msg.hwnd = hwnd;
  msg.message = message;
  msg.wParam = w;
  msg.lParam = l;
  msg.time = Milliseconds();
  queue.posted.push_back(msg);
}

HWND WindowOfEvent(Uint32 windowId) {
  if (WindowRecord* window = FindWindowBySdlId(windowId)) return HandleOf(window);
  return nullptr;
}

void TranslateWindowEvent(Queue& queue, const SDL_WindowEvent& e) {
  WindowRecord* window = FindWindowBySdlId(e.windowID);
  if (window == nullptr) return;
  HWND hwnd = HandleOf(window);
  switch (e.event) {
    case SDL_WINDOWEVENT_CLOSE:
      Post(queue, hwnd, WM_CLOSE, 0, 0);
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
      Post(queue, hwnd, WM_SIZE, kind, MakeLParam(e.data1, e.data2));
      Invalidate(window);  // CS_HREDRAW | CS_VREDRAW: all of it
      break;
    }
    case SDL_WINDOWEVENT_MOVED:
      Post(queue, hwnd, WM_MOVE, 0, MakeLParam(e.data1, e.data2));
      break;
    case SDL_WINDOWEVENT_FOCUS_GAINED:
      Post(queue, hwnd, WM_SETFOCUS, 0, 0);
      break;
    case SDL_WINDOWEVENT_FOCUS_LOST:
      Post(queue, hwnd, WM_KILLFOCUS, 0, 0);
      break;
    default:
      break;
  }
}

void TranslateKeyEvent(Queue& queue, const SDL_KeyboardEvent& e) {
  int vk = VirtualKeyFromScancode(e.keysym.scancode);
  if (vk == 0) return;
  HWND hwnd = WindowOfEvent(e.windowID);
  if (hwnd == nullptr) hwnd = AnyLiveWindow();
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
  Post(queue, hwnd, message, static_cast<WPARAM>(vk), static_cast<LPARAM>(static_cast<int32_t>(l)));
}

void TranslateEvent(Queue& queue, const SDL_Event& e) {
  switch (e.type) {
    case SDL_WINDOWEVENT:
      TranslateWindowEvent(queue, e.window);
      break;
    case SDL_KEYDOWN:
    case SDL_KEYUP:
      TranslateKeyEvent(queue, e.key);
      break;
    case SDL_MOUSEMOTION:
      if (HWND hwnd = WindowOfEvent(e.motion.windowID)) {
        WPARAM buttons = (e.motion.state & SDL_BUTTON_LMASK) != 0 ? 1 : 0;  // MK_LBUTTON
        Post(queue, hwnd, WM_MOUSEMOVE, buttons, MakeLParam(e.motion.x, e.motion.y));
      }
      break;
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP:
      if (e.button.button != SDL_BUTTON_LEFT) break;
      if (HWND hwnd = WindowOfEvent(e.button.windowID)) {
        bool down = e.type == SDL_MOUSEBUTTONDOWN;
        Post(queue, hwnd, down ? WM_LBUTTONDOWN : WM_LBUTTONUP, down ? 1 : 0,
             MakeLParam(e.button.x, e.button.y));
      }
      break;
    default:
      break;
  }
}

bool InRange(UINT message, UINT low, UINT high) {
  if (low == 0 && high == 0) return true;
  return message >= low && message <= high;
}

bool ForWindow(HWND messageWindow, HWND filter) {
  if (filter == nullptr) return true;
  if (filter == reinterpret_cast<HWND>(-1)) return messageWindow == nullptr;
  return messageWindow == filter;
}

}  // namespace
}  // namespace brimora::sdl

extern "C" void WINAPI PostQuitMessage(int nExitCode) {
  brimora::sdl::Queue& queue = brimora::sdl::ThisThreadQueue();
  queue.quitPosted = true;
  queue.quitCode = nExitCode;
}

extern "C" BOOL WINAPI PeekMessageA(LPMSG lpMsg, HWND hWnd, UINT wMsgFilterMin,
                                    UINT wMsgFilterMax, UINT wRemoveMsg) {
  using namespace brimora::sdl;
  if (lpMsg == nullptr) return FALSE;
  Queue& queue = ThisThreadQueue();
  if (OnVideoThread()) {
    SDL_Event event;
    while (SDL_PollEvent(&event) != 0) TranslateEvent(queue, event);
  }
  bool remove = (wRemoveMsg & PM_REMOVE) != 0;
  for (auto it = queue.posted.begin(); it != queue.posted.end(); ++it) {
    if (ForWindow(it->hwnd, hWnd) && InRange(it->message, wMsgFilterMin, wMsgFilterMax)) {
      *lpMsg = *it;
      if (remove) queue.posted.erase(it);
      return TRUE;
    }
  }
  if (queue.quitPosted && (hWnd == nullptr || hWnd == reinterpret_cast<HWND>(-1)) &&
      InRange(WM_QUIT, wMsgFilterMin, wMsgFilterMax)) {
    MSG msg{};
    msg.message = WM_QUIT;
    msg.wParam = static_cast<WPARAM>(static_cast<intptr_t>(queue.quitCode));
    msg.time = Milliseconds();
    *lpMsg = msg;
    if (remove) queue.quitPosted = false;
    return TRUE;
  }
  if (InRange(WM_PAINT, wMsgFilterMin, wMsgFilterMax)) {
    HWND paint = FirstWindowNeedingPaint();
    if (paint != nullptr && ForWindow(paint, hWnd)) {
      // WM_PAINT stays pending until the window validates its client area.
      MSG msg{};
      msg.hwnd = paint;
      msg.message = WM_PAINT;
      msg.time = Milliseconds();
      *lpMsg = msg;
      return TRUE;
    }
  }
  return FALSE;
}

extern "C" BOOL WINAPI TranslateMessage(const MSG* lpMsg) {
  using namespace brimora::sdl;
  if (lpMsg == nullptr) return FALSE;
  UINT m = lpMsg->message;
  if (m != WM_KEYDOWN && m != WM_KEYUP && m != WM_SYSKEYDOWN && m != WM_SYSKEYUP) return FALSE;
  if (m != WM_KEYDOWN) return TRUE;
  // Character keys also give a WM_CHAR (plain ASCII layout).
  int vk = static_cast<int>(lpMsg->wParam);
  int ch = 0;
  bool shift = (SDL_GetModState() & KMOD_SHIFT) != 0;
  if (vk >= 'A' && vk <= 'Z') {
    ch = shift ? vk : vk - 'A' + 'a';
  } else if ((vk >= '0' && vk <= '9') || vk == VK_SPACE || vk == VK_RETURN || vk == VK_BACK ||
             vk == VK_TAB || vk == VK_ESCAPE) {
    ch = vk;
  }
  if (ch != 0) {
    // Next in line, ahead of key messages already queued (a key-up among
    // them), as a posted message is read before input on Windows.
    Queue& queue = ThisThreadQueue();
    Post(queue, lpMsg->hwnd, WM_CHAR, static_cast<WPARAM>(ch), lpMsg->lParam);
    queue.posted.push_front(queue.posted.back());
    queue.posted.pop_back();
  }
  return TRUE;
}

extern "C" LRESULT WINAPI DispatchMessageA(const MSG* lpMsg) {
  using namespace brimora::sdl;
  if (lpMsg == nullptr || lpMsg->hwnd == nullptr) return 0;
  WindowRecord* window = FindWindow(lpMsg->hwnd);
  if (window == nullptr) return 0;
  return ProcOf(window)(lpMsg->hwnd, lpMsg->message, lpMsg->wParam, lpMsg->lParam);
}
