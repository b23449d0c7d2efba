// The message queue: posted messages of the calling thread (the backend's
// input events among them, turned into messages by PumpEvents), then WM_QUIT,
// then WM_PAINT for a window whose client area needs painting (the order of
// Windows' queue).
#include <cstdint>
#include <deque>

#include "native_window_hooks.h"

namespace brimora::user32 {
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

LPARAM MakeLParam(int low, int high) {
  return static_cast<LPARAM>(static_cast<DWORD>(static_cast<WORD>(low)) |
                             (static_cast<DWORD>(static_cast<WORD>(high)) << 16));
}

void Post(HWND hwnd, UINT message, WPARAM w, LPARAM l) {
  MSG msg{};
  msg.hwnd = hwnd;
  msg.message = message;
  msg.wParam = w;
  msg.lParam = l;
  msg.time = timeGetTime();
  ThisThreadQueue().posted.push_back(msg);
}

}  // namespace brimora::user32

extern "C" void WINAPI PostQuitMessage(int nExitCode) {
  brimora::user32::Queue& queue = brimora::user32::ThisThreadQueue();
  queue.quitPosted = true;
  queue.quitCode = nExitCode;
}

extern "C" BOOL WINAPI PeekMessageA(LPMSG lpMsg, HWND hWnd, UINT wMsgFilterMin,
                                    UINT wMsgFilterMax, UINT wRemoveMsg) {
  using namespace brimora::user32;
  if (lpMsg == nullptr) return FALSE;
  PumpEvents();
  Queue& queue = ThisThreadQueue();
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
    msg.time = timeGetTime();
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
      msg.time = timeGetTime();
      *lpMsg = msg;
      return TRUE;
    }
  }
  return FALSE;
}

extern "C" BOOL WINAPI TranslateMessage(const MSG* lpMsg) {
  using namespace brimora::user32;
  if (lpMsg == nullptr) return FALSE;
  UINT m = lpMsg->message;
  if (m != WM_KEYDOWN && m != WM_KEYUP && m != WM_SYSKEYDOWN && m != WM_SYSKEYUP) return FALSE;
  if (m != WM_KEYDOWN) return TRUE;
  // Character keys also give a WM_CHAR (plain ASCII layout).
  int vk = static_cast<int>(lpMsg->wParam);
  int ch = 0;
  if (vk >= 'A' && vk <= 'Z') {
    ch = ShiftHeld() ? vk : vk - 'A' + 'a';
  } else if ((vk >= '0' && vk <= '9') || vk == VK_SPACE || vk == VK_RETURN || vk == VK_BACK ||
             vk == VK_TAB || vk == VK_ESCAPE) {
    ch = vk;
  }
  if (ch != 0) {
    // Next in line, ahead of key messages already queued (a key-up among
    // them), as a posted message is read before input on Windows.
    Queue& queue = ThisThreadQueue();
    Post(lpMsg->hwnd, WM_CHAR, static_cast<WPARAM>(ch), lpMsg->lParam);
    queue.posted.push_front(queue.posted.back());
    queue.posted.pop_back();
  }
  return TRUE;
}

extern "C" LRESULT WINAPI DispatchMessageA(const MSG* lpMsg) {
  using namespace brimora::user32;
  if (lpMsg == nullptr || lpMsg->hwnd == nullptr) return 0;
  WindowRecord* window = FindWindow(lpMsg->hwnd);
  if (window == nullptr) return 0;
  return window->proc(lpMsg->hwnd, lpMsg->message, lpMsg->wParam, lpMsg->lParam);
}
