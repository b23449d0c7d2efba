// user32, kernel32 and winmm of the null backend: message boxes, the window
// class and windows with their procedures, a scripted message queue, key
// state and clock, processor features and thread creation.
#include <windows.h>

#include "null_state.h"

using namespace nullbackend;

namespace {

// Answers window, message, key, clock and thread calls from the shared state behind S() and logs
// them through Record. RegisterClassExA stores a procedure by class name, CreateWindowExA copies
// it into a new window, and messages reach it through PeekMessageA and DispatchMessageA, or
// through DefWindowProcA on closing. Scripted answers are used up in order, with a fallback once
// their queue is empty. Where a log line carries the result, it is written after the result is
// known.
std::string ResourceText(LPCSTR name) {
  if (IS_INTRESOURCE(name)) return "#" + std::to_string(reinterpret_cast<ULONG_PTR>(name));
  return Quote(name);
}

std::string RectText(const RECT& rect) {
  return Format("{%d, %d, %d, %d}", rect.left, rect.top, rect.right, rect.bottom);
}

std::string HandleText(const void* handle) { return PointerText(handle); }

// Destroyed windows stay in the map and are found too, so a caller that runs the procedure must
// check the flag. The pointer stays good while windows are added, but not across Reset.
Window* FindWindow(HWND hWnd) {
  auto it = S().windows.find(reinterpret_cast<uintptr_t>(hWnd));
  return it == S().windows.end() ? nullptr : &it->second;
}

// Tokens for the log and for comparison: nothing here dereferences them, and being fixed they log
// alike in each run.
const uintptr_t kArrowCursor = 0x10011;
const uintptr_t kClassAtom = 0xc001;
const uintptr_t kPaintDc = 0x30001;
const uintptr_t kThreadHandle = 0x70001;
const DWORD kThreadId = 4242;

}  // namespace

int WINAPI MessageBoxA(HWND hWnd, LPCSTR lpText, LPCSTR lpCaption, UINT uType) {
  State& state = S();
  int answer = IDOK;
  if (!state.messageBoxAnswers.empty()) {
    answer = state.messageBoxAnswers.front();
    state.messageBoxAnswers.pop_front();
  }
  Record("MessageBoxA(" + HandleText(hWnd) + ", " + Quote(lpText) + ", " + Quote(lpCaption) + ", " +
         Hex(uType) + ") -> " + std::to_string(answer));
  return answer;
}

ATOM WINAPI RegisterClassExA(const WNDCLASSEXA* c) {
  int32_t failure = 0;
  // Asked before anything is stored, so an armed failure leaves the class unregistered. The
  // scripted result value is not used: failure shows as atom 0.
  const bool fails = TakeFailure("RegisterClassExA", &failure);
  ATOM atom = 0;
  if (!fails && c && c->lpszClassName) {
    // Registering a name again replaces the procedure for later windows; those already created
    // keep their own copy.
    S().windowClasses[c->lpszClassName] = c->lpfnWndProc;
    atom = static_cast<ATOM>(kClassAtom);
  }
  Record(Format("RegisterClassExA({%u, 0x%x, ", c->cbSize, c->style) +
         PointerText(reinterpret_cast<const void*>(c->lpfnWndProc)) +
         Format(", %d, %d, ", c->cbClsExtra, c->cbWndExtra) + HandleText(c->hInstance) + ", " +
         HandleText(c->hIcon) + ", " + HandleText(c->hCursor) + ", " +
         HandleText(c->hbrBackground) + ", " + Quote(c->lpszMenuName) + ", " +
         Quote(c->lpszClassName) + ", " + HandleText(c->hIconSm) + "}) -> " + Hex(atom));
  return atom;
}

HICON WINAPI LoadIconA(HINSTANCE hInstance, LPCSTR lpIconName) {
  // The program carries no icon resource: there is never one to load.
  Record("LoadIconA(" + HandleText(hInstance) + ", " + ResourceText(lpIconName) + ") -> null");
  return nullptr;
}

HCURSOR WINAPI LoadCursorA(HINSTANCE hInstance, LPCSTR lpCursorName) {
  HCURSOR cursor = nullptr;
  if (!hInstance && lpCursorName == IDC_ARROW) cursor = reinterpret_cast<HCURSOR>(kArrowCursor);
  Record("LoadCursorA(" + HandleText(hInstance) + ", " + ResourceText(lpCursorName) + ") -> " +
         HandleText(cursor));
  return cursor;
}

BOOL WINAPI AdjustWindowRect(LPRECT lpRect, DWORD dwStyle, BOOL bMenu) {
  // Kept because the rectangle is changed in place. A client area of {0, 0, 1280, 720} becomes
  // {-8, -31, 1288, 728}, a window of 1296 by 759.
  const std::string before = RectText(*lpRect);
  const RECT frame = FrameForOverlappedWindow();
  lpRect->left += frame.left;
  lpRect->top += frame.top;
  lpRect->right += frame.right;
  lpRect->bottom += frame.bottom;
  Record("AdjustWindowRect(" + before + ", " + Hex(dwStyle) + ", " + Bool(bMenu) + ") -> " +
         RectText(*lpRect));
  return TRUE;
}

HWND WINAPI CreateWindowExA(DWORD dwExStyle, LPCSTR lpClassName, LPCSTR lpWindowName, DWORD dwStyle,
                            int X, int Y, int nWidth, int nHeight, HWND hWndParent, HMENU hMenu,
                            HINSTANCE hInstance, LPVOID lpParam) {
  State& state = S();
  int32_t failure = 0;
  HWND window = nullptr;
  auto windowClass = state.windowClasses.find(lpClassName ? lpClassName : "");
  // TakeFailure stands first so that a call with an unknown class still counts towards an armed
  // failure.
  if (!TakeFailure("CreateWindowExA", &failure) && windowClass != state.windowClasses.end()) {
    const uintptr_t handle = state.nextWindow++;
    Window& created = state.windows[handle];
    created.procedure = windowClass->second;
    created.width = nWidth;
    created.height = nHeight;
    state.lastWindow = handle;
    window = reinterpret_cast<HWND>(handle);
  }
  Record("CreateWindowExA(" + Hex(dwExStyle) + ", " + Quote(lpClassName) + ", " +
         Quote(lpWindowName) + ", " + Hex(dwStyle) +
         Format(", %d, %d, %d, %d, ", X, Y, nWidth, nHeight) + HandleText(hWndParent) + ", " +
         HandleText(hMenu) + ", " + HandleText(hInstance) + ", " + HandleText(lpParam) + ") -> " +
         HandleText(window));
  return window;
}

BOOL WINAPI ShowWindow(HWND hWnd, int nCmdShow) {
  Record("ShowWindow(" + HandleText(hWnd) + ", " + std::to_string(nCmdShow) + ") -> 0");
  return FALSE;  // it was not visible before
}

// Sends no WM_PAINT: the procedure sees one when the script queues it.
BOOL WINAPI UpdateWindow(HWND hWnd) {
  Record("UpdateWindow(" + HandleText(hWnd) + ") -> 1");
  return TRUE;
}

LRESULT WINAPI DefWindowProcA(HWND hWnd, UINT Msg, WPARAM wParam, LPARAM lParam) {
  Record("DefWindowProcA(" + HandleText(hWnd) + ", " + Hex(Msg) + ", " + Hex(wParam) + ", " +
         Hex(static_cast<uint64_t>(lParam)) + ") -> 0");
  // Closing destroys the window, which sends it WM_DESTROY.
  if (Msg == WM_CLOSE) {
    Window* window = FindWindow(hWnd);
    if (window && !window->destroyed) {
      // Set before the procedure runs, so that a second WM_CLOSE handled inside it does not send
      // WM_DESTROY again.
      window->destroyed = true;
      window->procedure(hWnd, WM_DESTROY, 0, 0);
    }
  }
  return 0;
}

HDC WINAPI BeginPaint(HWND hWnd, LPPAINTSTRUCT lpPaint) {
  *lpPaint = PAINTSTRUCT{};
  lpPaint->hdc = reinterpret_cast<HDC>(kPaintDc);
  S().lastPaint = lpPaint;
  Record("BeginPaint(" + HandleText(hWnd) + ") -> " + Hex(kPaintDc));
  return lpPaint->hdc;
}

BOOL WINAPI EndPaint(HWND hWnd, const PAINTSTRUCT* lpPaint) {
  // The same structure must come back with its hdc unchanged. The pointer is tested first, so the
  // hdc of another structure is not read.
  const bool same = lpPaint == S().lastPaint && lpPaint->hdc == reinterpret_cast<HDC>(kPaintDc);
  Record("EndPaint(" + HandleText(hWnd) + ", " + (same ? "paint of BeginPaint" : "other paint") +
         ") -> 1");
  return TRUE;
}

void WINAPI PostQuitMessage(int nExitCode) {
  Record("PostQuitMessage(" + std::to_string(nExitCode) + ")");
  // Goes behind the messages already queued, so the program gets those before it sees WM_QUIT.
  QueueThreadMessage(WM_QUIT, static_cast<WPARAM>(nExitCode), 0);
}

// The window and the message range are logged but filter nothing: the caller gets whatever is at
// the front of the queue.
BOOL WINAPI PeekMessageA(LPMSG lpMsg, HWND hWnd, UINT wMsgFilterMin, UINT wMsgFilterMax,
                         UINT wRemoveMsg) {
  State& state = S();
  const std::string call = "PeekMessageA(" + HandleText(hWnd) + ", " + Hex(wMsgFilterMin) + ", " +
                           Hex(wMsgFilterMax) + ", " + Hex(wRemoveMsg) + ") -> ";
  // An empty-peek marker is used up by this call even without PM_REMOVE, and the messages behind
  // it wait for the next one.
  if (state.messages.empty() || state.messages.front().emptyPeek) {
    if (!state.messages.empty()) state.messages.pop_front();
    Record(call + "0");
    return FALSE;
  }
  // A copy, since pop_front destroys the element. Without PM_REMOVE the message stays and the next
  // peek gives it again.
  QueuedMessage queued = state.messages.front();
  if (wRemoveMsg & PM_REMOVE) state.messages.pop_front();
  if (queued.toMainWindow) queued.msg.hwnd = reinterpret_cast<HWND>(state.lastWindow);
  *lpMsg = queued.msg;
  Record(call + "1 {" + HandleText(lpMsg->hwnd) + ", " + Hex(lpMsg->message) + ", " +
         Hex(lpMsg->wParam) + ", " + Hex(static_cast<uint64_t>(lpMsg->lParam)) + "}");
  return TRUE;
}

BOOL WINAPI TranslateMessage(const MSG* lpMsg) {
  Record("TranslateMessage(" + Hex(lpMsg->message) + ") -> 0");
  return FALSE;
}

LRESULT WINAPI DispatchMessageA(const MSG* lpMsg) {
  Record("DispatchMessageA(" + HandleText(lpMsg->hwnd) + ", " + Hex(lpMsg->message) + ")");
  Window* window = FindWindow(lpMsg->hwnd);
  // Thread messages carry a null handle, which matches no window, and a destroyed window gets
  // nothing more from here.
  if (!window || window->destroyed) return 0;
  return window->procedure(lpMsg->hwnd, lpMsg->message, lpMsg->wParam, lpMsg->lParam);
}

SHORT WINAPI GetAsyncKeyState(int vKey) {
  // Each key has its own script, and a query takes one entry from it. A key without a script reads
  // as 0.
  std::deque<SHORT>& script = S().keyStates[vKey];
  SHORT state = 0;
  if (!script.empty()) {
    state = script.front();
    script.pop_front();
  }
  // Logged through 16 unsigned bits, so a key that is down shows as 0x8000; the signed SHORT would
  // otherwise be extended to 0xffffffffffff8000.
  Record("GetAsyncKeyState(" + Hex(static_cast<uint32_t>(vKey)) + ") -> " +
         Hex(static_cast<uint16_t>(state)));
  return state;
}

BOOL WINAPI GetClientRect(HWND hWnd, LPRECT lpRect) {
  State& state = S();
  Window* window = FindWindow(hWnd);
  BOOL ok = TRUE;
  if (state.clientRectFixed) {
    *lpRect = state.clientRect;
  } else if (window) {
    // Takes the frame off the outer size, undoing AdjustWindowRect: 1296 by 759 gives 1296 - 16 =
    // 1280 and 759 - 39 = 720.
    const RECT frame = FrameForOverlappedWindow();
    *lpRect = RECT{0, 0, window->width - (frame.right - frame.left),
                   window->height - (frame.bottom - frame.top)};
  } else {
    ok = FALSE;
  }
  Record("GetClientRect(" + HandleText(hWnd) + ") -> " +
         (ok ? RectText(*lpRect) : std::string("0")));
  return ok;
}

BOOL WINAPI IsProcessorFeaturePresent(DWORD ProcessorFeature) {
  auto it = S().processorFeatures.find(ProcessorFeature);
  const BOOL present = it != S().processorFeatures.end() && it->second ? TRUE : FALSE;
  Record("IsProcessorFeaturePresent(" + std::to_string(ProcessorFeature) + ") -> " + Bool(present));
  return present;
}

HANDLE WINAPI CreateThread(LPSECURITY_ATTRIBUTES lpThreadAttributes, SIZE_T dwStackSize,
                           LPTHREAD_START_ROUTINE lpStartAddress, LPVOID lpParameter,
                           DWORD dwCreationFlags, LPDWORD lpThreadId) {
  int32_t failure = 0;
  HANDLE thread = nullptr;
  if (!TakeFailure("CreateThread", &failure)) {
    // The thread is not started: its function is kept for LastThreadStart, so that a test can call
    // it itself.
    S().lastThreadStart = lpStartAddress;
    thread = reinterpret_cast<HANDLE>(kThreadHandle);
    if (lpThreadId) *lpThreadId = kThreadId;
  }
  Record("CreateThread(" + HandleText(lpThreadAttributes) + ", " + std::to_string(dwStackSize) +
         ", " + PointerText(reinterpret_cast<const void*>(lpStartAddress)) + ", " +
         HandleText(lpParameter) + ", " + Hex(dwCreationFlags) + ", " +
         (lpThreadId ? "id" : "null") + ") -> " + HandleText(thread));
  return thread;
}

void WINAPI Sleep(DWORD dwMilliseconds) {
  // Time passes for the simulated voice: one queued buffer finishes playing.
  State& state = S();
  // Stops at 0, because the count is unsigned and would wrap. The clock does not move: timeGetTime
  // takes no account of Sleep.
  if (state.simulatedQueue > 0) --state.simulatedQueue;
  Record("Sleep(" + std::to_string(dwMilliseconds) + ")");
}

DWORD WINAPI timeGetTime(void) {
  State& state = S();
  uint32_t now;
  // Scripted times come first and become the base for the steps after them. By default the calls
  // give 1000, 1016, 1032; after a scripted 5000 the next is 5016.
  if (!state.times.empty()) {
    now = state.times.front();
    state.times.pop_front();
  } else if (state.timeStarted) {
    now = state.lastTime + state.timeStep;
  } else {
    now = state.lastTime;
  }
  state.timeStarted = true;
  state.lastTime = now;
  Record("timeGetTime() -> " + std::to_string(now));
  return now;
}
