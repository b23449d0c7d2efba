// Window classes, windows, painting and the default window procedure, over
// the backend's native windows.
//
// Frame rule: the native windows have no frame that the program could see,
// yet a program sizes its window with AdjustWindowRect before CreateWindowExA.
// Each style therefore gets a fixed, invented frame (8 pixels of sizing
// border, a 23-pixel caption, 20 for a menu); AdjustWindowRect adds it and
// CreateWindowExA takes the same frame off again, so the native window's
// client area is exactly the size the program wanted. A program that forgets
// AdjustWindowRect gets a client area smaller than asked, as on Windows.
#include <cctype>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "native_window_hooks.h"

namespace brimora::user32 {
namespace {

struct ClassRecord {
  std::string name;
  WNDCLASSEXA wc;
  ATOM atom;
};

// Heap-held and never freed: another thread may still be inside this layer
// while the process runs its exit handlers.
std::mutex g_mutex;
std::vector<ClassRecord*>& Classes() {
  static auto* classes = new std::vector<ClassRecord*>();
  return *classes;
}
std::vector<WindowRecord*>& Windows() {
  static auto* windows = new std::vector<WindowRecord*>();
  return *windows;
}

bool SameName(const std::string& a, const char* b) {
  size_t n = std::strlen(b);
  if (a.size() != n) return false;
  for (size_t i = 0; i < n; ++i) {
    if (std::tolower(static_cast<unsigned char>(a[i])) !=
        std::tolower(static_cast<unsigned char>(b[i]))) {
      return false;
    }
  }
  return true;
}

ClassRecord* FindClass(const char* name) {
  for (ClassRecord* c : Classes()) {
    if (SameName(c->name, name)) return c;
  }
  return nullptr;
}

struct Frame {
  int side;
  int top;
};

Frame FrameFor(DWORD style, BOOL menu) {
  Frame f{0, 0};
  if ((style & WS_THICKFRAME) != 0) {
    f.side = 8;
  } else if ((style & WS_CAPTION) == WS_CAPTION) {
    f.side = 3;
  } else if ((style & WS_BORDER) != 0) {
    f.side = 1;
  }
  f.top = f.side;
  if ((style & WS_CAPTION) == WS_CAPTION) f.top += 23;
  if (menu) f.top += 20;
  return f;
}

// Predefined icons and cursors have small integer names; the values handed
// out only need to be distinct and non-null.
char g_systemResources[1];

bool IsPredefined(LPCSTR name, unsigned first, unsigned last) {
  if (!IS_INTRESOURCE(name)) return false;
  auto id = static_cast<unsigned>(reinterpret_cast<ULONG_PTR>(name));
  return id >= first && id <= last;
}

LRESULT CallProc(WindowRecord* window, HWND hwnd, UINT message, WPARAM w, LPARAM l) {
  return window->proc(hwnd, message, w, l);
}

}  // namespace

WindowRecord* FindWindow(HWND hwnd) {
  if (hwnd == nullptr) return nullptr;
  std::lock_guard<std::mutex> lock(g_mutex);
  for (WindowRecord* w : Windows()) {
    if (reinterpret_cast<HWND>(w) == hwnd) return w->live ? w : nullptr;
  }
  return nullptr;
}

WindowRecord* FindLiveWindow(const std::function<bool(const WindowRecord&)>& test) {
  std::lock_guard<std::mutex> lock(g_mutex);
  for (WindowRecord* w : Windows()) {
    if (w->live && test(*w)) return w;
  }
  return nullptr;
}

HWND AnyLiveWindow() {
  std::lock_guard<std::mutex> lock(g_mutex);
  for (WindowRecord* w : Windows()) {
    if (w->live) return reinterpret_cast<HWND>(w);
  }
  return nullptr;
}

HWND HandleOf(WindowRecord* window) { return reinterpret_cast<HWND>(window); }

void Invalidate(WindowRecord* window) {
  std::lock_guard<std::mutex> lock(g_mutex);
  window->needsPaint = true;
}

HWND FirstWindowNeedingPaint() {
  std::lock_guard<std::mutex> lock(g_mutex);
  for (WindowRecord* w : Windows()) {
    if (w->live && w->needsPaint) return reinterpret_cast<HWND>(w);
  }
  return nullptr;
}

BOOL DestroyWindowRecord(HWND hwnd) {
  WindowRecord* window = FindWindow(hwnd);
  if (window == nullptr) return FALSE;
  // The window still exists while its procedure handles WM_DESTROY.
  CallProc(window, hwnd, WM_DESTROY, 0, 0);
  CallProc(window, hwnd, WM_NCDESTROY, 0, 0);
  {
    std::lock_guard<std::mutex> lock(g_mutex);
    window->live = false;
    window->needsPaint = false;
  }
  HideNativeWindow(window->native);
  return TRUE;
}

}  // namespace brimora::user32

extern "C" ATOM WINAPI RegisterClassExA(const WNDCLASSEXA* lpWndClass) {
  using namespace brimora::user32;
  if (lpWndClass == nullptr || lpWndClass->cbSize != sizeof(WNDCLASSEXA) ||
      lpWndClass->lpfnWndProc == nullptr || lpWndClass->lpszClassName == nullptr ||
      IS_INTRESOURCE(lpWndClass->lpszClassName) || lpWndClass->lpszClassName[0] == '\0') {
    return 0;
  }
  std::lock_guard<std::mutex> lock(g_mutex);
  if (FindClass(lpWndClass->lpszClassName) != nullptr) return 0;  // already registered
  auto& classes = Classes();
  if (classes.size() >= 0x3FFF) return 0;
  auto* record = new ClassRecord{lpWndClass->lpszClassName, *lpWndClass,
                                 static_cast<ATOM>(0xC000 + classes.size())};
  record->wc.lpszClassName = record->name.c_str();
  record->wc.lpszMenuName = nullptr;
  classes.push_back(record);
  return record->atom;
}

// The program carries no icon or cursor resources: only the system's
// predefined ones (no module instance) exist.
extern "C" HICON WINAPI LoadIconA(HINSTANCE hInstance, LPCSTR lpIconName) {
  using namespace brimora::user32;
  if (hInstance != nullptr || !IsPredefined(lpIconName, 32512, 32518)) return nullptr;
  return reinterpret_cast<HICON>(&g_systemResources[0]);
}

extern "C" HCURSOR WINAPI LoadCursorA(HINSTANCE hInstance, LPCSTR lpCursorName) {
  using namespace brimora::user32;
  if (hInstance != nullptr || !IsPredefined(lpCursorName, 32512, 32651)) return nullptr;
  return reinterpret_cast<HCURSOR>(&g_systemResources[0]);
}

extern "C" BOOL WINAPI AdjustWindowRect(LPRECT lpRect, DWORD dwStyle, BOOL bMenu) {
  if (lpRect == nullptr) return FALSE;
  brimora::user32::Frame f = brimora::user32::FrameFor(dwStyle, bMenu);
  lpRect->left -= f.side;
  lpRect->right += f.side;
  lpRect->top -= f.top;
  lpRect->bottom += f.side;
  return TRUE;
}

extern "C" HWND WINAPI CreateWindowExA(DWORD /*dwExStyle*/, LPCSTR lpClassName,
                                       LPCSTR lpWindowName, DWORD dwStyle, int X, int Y,
                                       int nWidth, int nHeight, HWND hWndParent, HMENU hMenu,
                                       HINSTANCE /*hInstance*/, LPVOID /*lpParam*/) {
  using namespace brimora::user32;
  if (lpClassName == nullptr || IS_INTRESOURCE(lpClassName)) return nullptr;
  if (hWndParent != nullptr) return nullptr;  // child windows are not supported
  WNDPROC proc = nullptr;
  {
    std::lock_guard<std::mutex> lock(g_mutex);
    ClassRecord* wndClass = FindClass(lpClassName);
    if (wndClass == nullptr) return nullptr;
    proc = wndClass->wc.lpfnWndProc;
  }

  Frame f = FrameFor(dwStyle, hMenu != nullptr);
  NativeWindowRequest request{};
  request.title = lpWindowName != nullptr ? lpWindowName : "";
  request.width = 640;
  request.height = 480;
  if (nWidth != CW_USEDEFAULT) {
    request.width = nWidth - 2 * f.side;
    request.height = nHeight - f.top - f.side;
  }
  if (request.width < 1) request.width = 1;
  if (request.height < 1) request.height = 1;
  request.defaultPosition = X == CW_USEDEFAULT;
  if (!request.defaultPosition) {
    request.x = X + f.side;
    request.y = Y + f.top;
  }
  request.style = dwStyle;
  NativeWindow* native = CreateNativeWindow(request);
  if (native == nullptr) return nullptr;

  auto* window = new WindowRecord;
  window->native = native;
  window->proc = proc;
  window->style = dwStyle;
  window->live = true;
  window->needsPaint = true;  // a new window's whole client area is invalid
  {
    std::lock_guard<std::mutex> lock(g_mutex);
    Windows().push_back(window);
  }
  if ((dwStyle & WS_VISIBLE) != 0) ShowNativeWindow(native, SW_SHOW);
  return HandleOf(window);
}

extern "C" BOOL WINAPI ShowWindow(HWND hWnd, int nCmdShow) {
  using namespace brimora::user32;
  WindowRecord* window = FindWindow(hWnd);
  if (window == nullptr) return FALSE;
  bool wasVisible = ShowNativeWindow(window->native, nCmdShow);
  if (!wasVisible && nCmdShow != SW_HIDE) Invalidate(window);
  return wasVisible ? TRUE : FALSE;
}

extern "C" BOOL WINAPI UpdateWindow(HWND hWnd) {
  using namespace brimora::user32;
  WindowRecord* window = FindWindow(hWnd);
  if (window == nullptr) return FALSE;
  bool paint;
  {
    std::lock_guard<std::mutex> lock(g_mutex);
    paint = window->needsPaint;
  }
  if (paint) CallProc(window, hWnd, WM_PAINT, 0, 0);
  return TRUE;
}

extern "C" LRESULT WINAPI DefWindowProcA(HWND hWnd, UINT Msg, WPARAM wParam, LPARAM lParam) {
  using namespace brimora::user32;
  WindowRecord* window = FindWindow(hWnd);
  if (window == nullptr) return 0;
  switch (Msg) {
    case WM_CLOSE:
      DestroyWindowRecord(hWnd);
      return 0;
    case WM_PAINT: {
      PAINTSTRUCT ps;
      BeginPaint(hWnd, &ps);
      EndPaint(hWnd, &ps);
      return 0;
    }
    case WM_SYSKEYDOWN:
      // Alt+F4 closes the window, as the system menu's Close does.
      if (wParam == VK_F4 && (lParam & (1L << 29)) != 0) {
        return CallProc(window, hWnd, WM_CLOSE, 0, 0);
      }
      return 0;
    case WM_NCCREATE:
      return TRUE;
    default:
      return 0;
  }
}

extern "C" HDC WINAPI BeginPaint(HWND hWnd, LPPAINTSTRUCT lpPaint) {
  using namespace brimora::user32;
  WindowRecord* window = FindWindow(hWnd);
  if (window == nullptr || lpPaint == nullptr) return nullptr;
  std::memset(lpPaint, 0, sizeof(*lpPaint));
  // There is no GDI behind the window: the device context is a token that
  // names the window.
  lpPaint->hdc = reinterpret_cast<HDC>(hWnd);
  lpPaint->fErase = FALSE;
  GetClientRect(hWnd, &lpPaint->rcPaint);
  std::lock_guard<std::mutex> lock(g_mutex);
  window->needsPaint = false;  // validates the update region
  return lpPaint->hdc;
}

extern "C" BOOL WINAPI EndPaint(HWND /*hWnd*/, const PAINTSTRUCT* lpPaint) {
  return lpPaint != nullptr ? TRUE : FALSE;
}

extern "C" BOOL WINAPI GetClientRect(HWND hWnd, LPRECT lpRect) {
  using namespace brimora::user32;
  WindowRecord* window = FindWindow(hWnd);
  if (window == nullptr || lpRect == nullptr) return FALSE;
  int w = 0;
  int h = 0;
  NativeClientSize(window->native, &w, &h);
  lpRect->left = 0;
  lpRect->top = 0;
  lpRect->right = w;
  lpRect->bottom = h;
  return TRUE;
}
