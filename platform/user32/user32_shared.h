// The window manager and message queue shared by the user32 backends (SDL2 on
// the desktop, html5 in the browser): window classes, window records, the
// frame rule, painting, the default window procedure and the per-thread queue
// live here once, and kernel32's CreateThread on pthreads. A backend supplies the native window behind each HWND and
// its input events through the hooks declared below; it defines them itself
// (they are resolved at link time, one backend per program).
#ifndef BRIMORA_PLATFORM_USER32_SHARED_H
#define BRIMORA_PLATFORM_USER32_SHARED_H

#include <windows.h>

#include <functional>

namespace brimora::user32 {

// What a backend keeps for one window (an SDL window, a canvas, ...).
struct NativeWindow;

struct WindowRecord {
  NativeWindow* native = nullptr;
  WNDPROC proc = nullptr;
  DWORD style = 0;
  bool live = false;
  bool needsPaint = false;
};

// --- supplied by the backend -----------------------------------------------

// A hidden native window whose client area is width x height. With
// defaultPosition the backend places it; otherwise (x, y) is the client
// area's top-left corner. Null when it cannot be created.
struct NativeWindowRequest {
  const char* title;
  bool defaultPosition;
  int x;
  int y;
  int width;
  int height;
  DWORD style;
};
NativeWindow* CreateNativeWindow(const NativeWindowRequest& request);
// Carries out ShowWindow's command; returns whether the window was visible
// before.
bool ShowNativeWindow(NativeWindow* window, int nCmdShow);
// The window was destroyed: it disappears from the screen. The native window
// itself may live on until the process ends.
void HideNativeWindow(NativeWindow* window);
// The client area's size in pixels.
void NativeClientSize(NativeWindow* window, int* width, int* height);
// Called by PeekMessageA before it reads the queue: turns the backend's
// pending input into posted messages (Post) on the calling thread.
void PumpEvents();
// Whether Shift is held now (TranslateMessage's letters).
bool ShiftHeld();
// The stack size CreateThread asks pthreads for when the caller names one
// (requested is not zero).
SIZE_T ThreadStackSize(SIZE_T requested);

// --- provided here, for backends ---------------------------------------------

// The live window behind hwnd, or null.
WindowRecord* FindWindow(HWND hwnd);
// The first live window that satisfies the test, or null.
WindowRecord* FindLiveWindow(const std::function<bool(const WindowRecord&)>& test);
// The live window to which keyboard input goes when nothing else names one.
HWND AnyLiveWindow();
HWND HandleOf(WindowRecord* window);
// Marks the whole client area as needing a WM_PAINT.
void Invalidate(WindowRecord* window);
// The first live window with a non-empty update region, or null.
HWND FirstWindowNeedingPaint();
// Sends WM_DESTROY and WM_NCDESTROY, then hides the window and forgets its
// handle.
BOOL DestroyWindowRecord(HWND hwnd);

// Appends a message to the calling thread's queue (time = timeGetTime()).
void Post(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
LPARAM MakeLParam(int low, int high);

}  // namespace brimora::user32

#endif
