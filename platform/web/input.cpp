// The page's keyboard as virtual keys: key messages for the queue (through
// PumpEvents), GetAsyncKeyState's two bits (0x8000 while the key is down,
// 0x0001 when it was pressed since the previous query of that key); the
// mouse over a window's canvas (motion and the left button, in client
// pixels); and the close buttons of the windows as WM_CLOSE.
//
// Keys are taken from the KeyboardEvent's `code` (the physical key), so the
// keyboard layout does not change which virtual key a key is. The listeners
// are the page's (html5.h, main thread); while a message box is open it takes
// the keys itself and the program sees none.
#include <emscripten/html5.h>
#include <emscripten/threading.h>

#include <atomic>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "web_internal.h"
#include "user32_shared.h"

namespace brimora::web {
namespace {

struct NamedKey {
  const char* code;
  int vk;
  int sideVk;  // the side-specific code of a modifier, else 0
};

constexpr NamedKey kNamedKeys[] = {
    {"Backspace", VK_BACK, 0},       {"Tab", VK_TAB, 0},
    {"Enter", VK_RETURN, 0},         {"NumpadEnter", VK_RETURN, 0},
    {"ShiftLeft", VK_SHIFT, 0xA0},   {"ShiftRight", VK_SHIFT, 0xA1},
    {"ControlLeft", VK_CONTROL, 0xA2}, {"ControlRight", VK_CONTROL, 0xA3},
    {"AltLeft", VK_MENU, 0xA4},      {"AltRight", VK_MENU, 0xA5},
    {"Pause", 0x13, 0},              {"CapsLock", 0x14, 0},
    {"Escape", VK_ESCAPE, 0},        {"Space", VK_SPACE, 0},
    {"PageUp", 0x21, 0},             {"PageDown", 0x22, 0},
    {"End", 0x23, 0},                {"Home", 0x24, 0},
    {"ArrowLeft", VK_LEFT, 0},       {"ArrowUp", VK_UP, 0},
    {"ArrowRight", VK_RIGHT, 0},     {"ArrowDown", VK_DOWN, 0},
    {"Insert", 0x2D, 0},             {"Delete", 0x2E, 0},
};

struct Key {
  int vk = 0;
  int sideVk = 0;
};

Key KeyOfCode(const char* code) {
  size_t n = std::strlen(code);
  if (n == 4 && std::strncmp(code, "Key", 3) == 0 && code[3] >= 'A' && code[3] <= 'Z') {
    return {code[3], 0};
  }
  if (n == 6 && std::strncmp(code, "Digit", 5) == 0 && code[5] >= '0' && code[5] <= '9') {
    return {code[5], 0};
  }
  if ((n == 2 || n == 3) && code[0] == 'F' && code[1] >= '1' && code[1] <= '9') {
    int number = n == 2 ? code[1] - '0' : (code[1] - '0') * 10 + (code[2] - '0');
    if (n == 3 && (code[2] < '0' || code[2] > '9')) return {};
    if (number >= 1 && number <= 12) return {0x70 + number - 1, 0};
    return {};
  }
  for (const NamedKey& k : kNamedKeys) {
    if (std::strcmp(k.code, code) == 0) return {k.vk, k.sideVk};
  }
  return {};
}

// Keys whose browser default (scrolling, going back) must not happen while
// the program runs.
bool KeepFromBrowser(int vk) {
  return vk == VK_SPACE || vk == VK_BACK || (vk >= 0x21 && vk <= 0x28);
}

std::atomic<bool> g_down[256];
std::atomic<bool> g_pressedSinceQuery[256];
std::atomic<bool> g_shift{false};

struct PendingEvent {
  enum Kind { kKey, kClose, kMouse } kind;
  int vk;  // kKey: the virtual key; kMouse: the message
  bool down;
  bool repeat;
  bool alt;
  int windowNumber;
  int x = 0;
  int y = 0;
};

std::mutex g_pendingMutex;
std::vector<PendingEvent>& Pending() {
  static auto* pending = new std::vector<PendingEvent>();
  return *pending;
}

void Push(const PendingEvent& event) {
  std::lock_guard<std::mutex> lock(g_pendingMutex);
  Pending().push_back(event);
}

void SetDown(const Key& key, bool down) {
  if (key.sideVk != 0) {
    g_down[key.sideVk].store(down);
    // The generic code is down while either side is.
    int other = (key.sideVk & 1) != 0 ? key.sideVk - 1 : key.sideVk + 1;
    g_down[key.vk].store(down || g_down[other].load());
  } else {
    g_down[key.vk].store(down);
  }
  if (down) {
    g_pressedSinceQuery[key.vk].store(true);
    if (key.sideVk != 0) g_pressedSinceQuery[key.sideVk].store(true);
  }
}

EM_BOOL OnKey(int eventType, const EmscriptenKeyboardEvent* e, void*) {
  Key key = KeyOfCode(e->code);
  if (key.vk == 0) return EM_FALSE;
  bool down = eventType == EMSCRIPTEN_EVENT_KEYDOWN;
  g_shift.store(e->shiftKey != 0);
  SetDown(key, down);
  Push({PendingEvent::kKey, key.vk, down, e->repeat != 0, e->altKey != 0 || (down && key.vk == VK_MENU),
        0});
  return KeepFromBrowser(key.vk) ? EM_TRUE : EM_FALSE;
}

// Keys released while the page had no focus never arrive: nothing stays down.
EM_BOOL OnBlur(int, const EmscriptenFocusEvent*, void*) {
  for (auto& down : g_down) down.store(false);
  g_shift.store(false);
  return EM_FALSE;
}

// Mouse positions in client pixels: the canvas is scaled by CSS, its drawing
// buffer is the client area.
EM_BOOL OnMouse(int eventType, const EmscriptenMouseEvent* e, void* userData) {
  int number = static_cast<int>(reinterpret_cast<intptr_t>(userData));
  double cssWidth = 0.0;
  double cssHeight = 0.0;
  int width = 0;
  int height = 0;
  std::string target = WindowSelector(number);
  emscripten_get_element_css_size(target.c_str(), &cssWidth, &cssHeight);
  emscripten_get_canvas_element_size(target.c_str(), &width, &height);
  int x = cssWidth > 0.0 ? static_cast<int>(e->targetX * width / cssWidth) : 0;
  int y = cssHeight > 0.0 ? static_cast<int>(e->targetY * height / cssHeight) : 0;
  UINT message = WM_MOUSEMOVE;
  bool left = (e->buttons & 1) != 0;
  if (e->button == 0 && eventType == EMSCRIPTEN_EVENT_MOUSEDOWN) {
    message = WM_LBUTTONDOWN;
    left = true;
  } else if (e->button == 0 && eventType == EMSCRIPTEN_EVENT_MOUSEUP) {
    message = WM_LBUTTONUP;
    left = false;
  } else if (eventType != EMSCRIPTEN_EVENT_MOUSEMOVE) {
    return EM_FALSE;  // other buttons
  }
  PendingEvent event{PendingEvent::kMouse, static_cast<int>(message), left, false, false, number};
  event.x = x;
  event.y = y;
  Push(event);
  return EM_FALSE;
}

HWND WindowOfNumber(int number) {
  brimora::user32::WindowRecord* window = brimora::user32::FindLiveWindow(
      [number](const brimora::user32::WindowRecord& w) { return WindowNumberOf(w) == number; });
  return window != nullptr ? brimora::user32::HandleOf(window) : nullptr;
}

}  // namespace

void EnsureInput() {
  static bool listening = false;
  if (listening || !emscripten_is_main_browser_thread()) return;
  listening = true;
  emscripten_set_keydown_callback(EMSCRIPTEN_EVENT_TARGET_WINDOW, nullptr, EM_TRUE, OnKey);
  emscripten_set_keyup_callback(EMSCRIPTEN_EVENT_TARGET_WINDOW, nullptr, EM_TRUE, OnKey);
  emscripten_set_blur_callback(EMSCRIPTEN_EVENT_TARGET_WINDOW, nullptr, EM_TRUE, OnBlur);
}

void ListenToCanvas(int windowNumber) {
  std::string selector = WindowSelector(windowNumber);
  void* number = reinterpret_cast<void*>(static_cast<intptr_t>(windowNumber));
  emscripten_set_mousemove_callback(selector.c_str(), number, EM_TRUE, OnMouse);
  emscripten_set_mousedown_callback(selector.c_str(), number, EM_TRUE, OnMouse);
  emscripten_set_mouseup_callback(selector.c_str(), number, EM_TRUE, OnMouse);
}

void PumpEvents() {
  using brimora::user32::AnyLiveWindow;
  using brimora::user32::MakeLParam;
  using brimora::user32::Post;
  std::vector<PendingEvent> events;
  {
    std::lock_guard<std::mutex> lock(g_pendingMutex);
    events.swap(Pending());
  }
  for (const PendingEvent& e : events) {
    if (e.kind == PendingEvent::kClose) {
      if (HWND hwnd = WindowOfNumber(e.windowNumber)) Post(hwnd, WM_CLOSE, 0, 0);
      continue;
    }
    if (e.kind == PendingEvent::kMouse) {
      if (HWND hwnd = WindowOfNumber(e.windowNumber)) {
        Post(hwnd, static_cast<UINT>(e.vk), e.down ? 1 : 0, MakeLParam(e.x, e.y));  // MK_LBUTTON
      }
      continue;
    }
    // Keys go to the program's window (a page has one focus).
    HWND hwnd = AnyLiveWindow();
    if (hwnd == nullptr) continue;
    bool system = e.alt || e.vk == 0x79;  // VK_F10
    UINT message =
        e.down ? (system ? WM_SYSKEYDOWN : WM_KEYDOWN) : (system ? WM_SYSKEYUP : WM_KEYUP);
    // lParam: repeat count 1, context (Alt) bit 29, previous state bit 30,
    // transition bit 31. The page gives no scan codes.
    DWORD l = 1u;
    if (e.alt) l |= 1u << 29;
    if (!e.down || e.repeat) l |= 1u << 30;
    if (!e.down) l |= 1u << 31;
    Post(hwnd, message, static_cast<WPARAM>(e.vk), static_cast<LPARAM>(static_cast<int32_t>(l)));
  }
}

bool ShiftHeld() { return g_shift.load(); }

}  // namespace brimora::web

extern "C" EMSCRIPTEN_KEEPALIVE void BrimoraWebPostClose(int windowNumber) {
  using brimora::web::PendingEvent;
  brimora::web::Push({PendingEvent::kClose, 0, false, false, false, windowNumber});
}

extern "C" SHORT WINAPI GetAsyncKeyState(int vKey) {
  using namespace brimora::web;
  if (vKey <= 0 || vKey > 255) return 0;
  bool down = g_down[vKey].load();
  bool pressed = g_pressedSinceQuery[vKey].exchange(false);
  unsigned bits = (down ? 0x8000u : 0u) | (pressed ? 0x0001u : 0u);
  return static_cast<SHORT>(static_cast<uint16_t>(bits));
}
