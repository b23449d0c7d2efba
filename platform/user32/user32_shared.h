// The window manager and message queue shared by the user32 backends (SDL2 on
// the desktop, html5 in the browser): window classes, window records, the
// frame rule, painting, the default window procedure and the per-thread queue
// live here once. A backend calls down into them (the functions provided
// here) and supplies the native window behind each HWND and its input events
// as a table of hooks, NativeWindowHooks, which it registers at start-up;
// this library reaches back into the backend through that table alone.
//
// Included by platform/user32 and by the user32 backends (platform/sdl,
// platform/web); nothing else.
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

// --- supplied by the backend, registered at start-up ------------------------

// A hidden native window whose client area is width x height. With
// defaultPosition the backend places it; otherwise (x, y) is the client
// area's top-left corner.
struct NativeWindowRequest {
  const char* title;
  bool defaultPosition;
  int x;
  int y;
  int width;
  int height;
  DWORD style;
};

// What a backend does for the window manager. Every entry is needed.
struct NativeWindowHooks {
  // The native window for a request; null when it cannot be created.
  NativeWindow* (*CreateNativeWindow)(const NativeWindowRequest& request);
  // Carries out ShowWindow's command; returns whether the window was visible
  // before.
  bool (*ShowNativeWindow)(NativeWindow* window, int nCmdShow);
  // The window was destroyed: it disappears from the screen. The native
  // window itself may live on until the process ends.
  void (*HideNativeWindow)(NativeWindow* window);
  // The client area's size in pixels.
  void (*NativeClientSize)(NativeWindow* window, int* width, int* height);
  // Called by PeekMessageA before it reads the queue: turns the backend's
  // pending input into posted messages (Post) on the calling thread.
  void (*PumpEvents)();
  // Whether Shift is held now (TranslateMessage's letters).
  bool (*ShiftHeld)();
};

// Makes `hooks` the backend's, for every window from now on. Called at
// start-up, before the first window and before other threads use windows;
// the first table registered stays, later calls change nothing. A table with
// an empty entry, or a window function called before any table was
// registered, ends the process (abort) with one line on standard error
// naming the table and the missing entry.
void RegisterNativeWindowHooks(const NativeWindowHooks& hooks);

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
