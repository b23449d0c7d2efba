// The main window: class registration, creation with a client area of the
// chosen size, and the window procedure. The window draws nothing itself;
// frames reach it through the swap chain.
#include <windows.h>

#include <cstdint>

#include "app.h"

HWND g_WindowHandle = nullptr;

namespace {

const char kWindowClassName[] = "DirectXWindowClass";
const char kWindowTitle[] = "Brimora";
const WORD kApplicationIconId = 103;

}  // namespace

int32_t CreateAppWindow(HINSTANCE hInstance, int cmdShow) {
  WNDCLASSEXA windowClass = {};
  windowClass.cbSize = static_cast<UINT>(sizeof(WNDCLASSEXA));
  windowClass.style = CS_HREDRAW | CS_VREDRAW;
  windowClass.lpfnWndProc = &MainWindowProc;
  windowClass.hInstance = hInstance;
  windowClass.hCursor = LoadCursorA(nullptr, IDC_ARROW);
  // The executable carries no icon resource, so this yields none; that is fine.
  windowClass.hIcon = LoadIconA(hInstance, MAKEINTRESOURCEA(kApplicationIconId));
  windowClass.hbrBackground = reinterpret_cast<HBRUSH>(static_cast<INT_PTR>(COLOR_WINDOW + 1));
  windowClass.lpszMenuName = nullptr;
  windowClass.lpszClassName = kWindowClassName;

  if (!RegisterClassExA(&windowClass)) {
    return -1;
  }

  // Outer size for a client area of exactly the chosen resolution.
  RECT windowRect = {0, 0, g_ScreenWidth, g_ScreenHeight};
  AdjustWindowRect(&windowRect, WS_OVERLAPPEDWINDOW, FALSE);

  g_WindowHandle =
      CreateWindowExA(0, kWindowClassName, kWindowTitle, WS_OVERLAPPEDWINDOW, CW_USEDEFAULT,
                      CW_USEDEFAULT, windowRect.right - windowRect.left,
                      windowRect.bottom - windowRect.top, nullptr, nullptr, hInstance, nullptr);
  if (!g_WindowHandle) {
    return -1;
  }

  ShowWindow(g_WindowHandle, cmdShow);
  UpdateWindow(g_WindowHandle);
  return 0;
}

LRESULT CALLBACK MainWindowProc(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_PAINT: {
      // Validate the update region so the queue empties and the frame loop
      // gets its turn; drawing happens through the swap chain.
      PAINTSTRUCT paint;
      BeginPaint(hWnd, &paint);
      EndPaint(hWnd, &paint);
      return 0;
    }
    case WM_DESTROY:
      PostQuitMessage(0);
      return 0;
    default:
      return DefWindowProcA(hWnd, message, wParam, lParam);
  }
}
