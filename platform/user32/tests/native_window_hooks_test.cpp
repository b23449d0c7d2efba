// The window manager reaches its backend only through the registered table:
// each window function that needs the backend calls its entry, and a table
// that is missing, or missing an entry, ends the process with one line that
// names the table and the entry.
#include <gtest/gtest.h>
#include <windows.h>

#include <string>
#include <vector>

#include "user32_shared.h"

namespace brimora::user32 {

// The recording backend's window.
struct NativeWindow {
  int width = 0;
  int height = 0;
};

namespace {

// Shared log that each hook appends to, in call order. It is never cleared, so the final
// comparison covers everything since the process started.
std::vector<std::string> g_calls;

NativeWindow* Create(const NativeWindowRequest& request) {
  g_calls.push_back("CreateNativeWindow " + std::string(request.title) + " " +
                    std::to_string(request.width) + "x" + std::to_string(request.height));
  // The table has no entry that frees a native window, so this one outlives its HWND; hiding is
  // the last thing asked of it.
  return new NativeWindow{request.width, request.height};
}
bool Show(NativeWindow*, int nCmdShow) {
  g_calls.push_back("ShowNativeWindow " + std::to_string(nCmdShow));
  // Reporting "not visible before" sends ShowWindow down the branch that invalidates the client
  // area.
  return false;
}
void Hide(NativeWindow*) { g_calls.push_back("HideNativeWindow"); }
void ClientSize(NativeWindow* window, int* width, int* height) {
  g_calls.push_back("NativeClientSize");
  *width = window->width;
  *height = window->height;
}
void Pump() { g_calls.push_back("PumpEvents"); }
bool Shift() {
  g_calls.push_back("ShiftHeld");
  return true;
}

// Filled by position, so the order must follow the fields of NativeWindowHooks. The six signatures
// all differ, which makes a swapped pair a compile error.
const NativeWindowHooks kRecording{Create, Show, Hide, ClientSize, Pump, Shift};

LRESULT CALLBACK Procedure(HWND hwnd, UINT message, WPARAM w, LPARAM l) {
  return DefWindowProcA(hwnd, message, w, l);
}

HWND MakeWindow() {
  WNDCLASSEXA windowClass{};
  windowClass.cbSize = sizeof(windowClass);
  windowClass.lpfnWndProc = Procedure;
  windowClass.lpszClassName = "HooksTestClass";
  RegisterClassExA(&windowClass);
  RECT rect{0, 0, 320, 200};
  // The style has a sizing border and a caption, so the frame is 8 at the sides and bottom and 8 +
  // 23 = 31 on top. The rectangle grows to 336x239, and CreateWindowExA takes the frame off again:
  // 336 - 16 = 320 and 239 - 31 - 8 = 200.
  AdjustWindowRect(&rect, WS_OVERLAPPEDWINDOW, FALSE);
  return CreateWindowExA(0, "HooksTestClass", "hooks", WS_OVERLAPPEDWINDOW, CW_USEDEFAULT,
                         CW_USEDEFAULT, rect.right - rect.left, rect.bottom - rect.top, nullptr,
                         nullptr, nullptr, nullptr);
}

TEST(NativeWindowHooks, EveryWindowFunctionReachesTheBackendThroughTheRegisteredTable) {
  RegisterNativeWindowHooks(kRecording);
  HWND hwnd = MakeWindow();
  ASSERT_NE(hwnd, nullptr);
  // The window was created without WS_VISIBLE, so creation itself logs no show call and this one
  // gives the single "ShowNativeWindow 5".
  ShowWindow(hwnd, SW_SHOW);
  RECT client{};
  ASSERT_TRUE(GetClientRect(hwnd, &client));
  EXPECT_EQ(client.right, 320);
  EXPECT_EQ(client.bottom, 200);
  // The first peek pumps and finds the pending WM_PAINT. Dispatching it reaches BeginPaint, which
  // clears needsPaint, so the second peek pumps, finds nothing and ends the loop.
  MSG msg{};
  while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageA(&msg);
  // The key message is handed straight to TranslateMessage, not queued; only the WM_CHAR made from
  // it is read back below.
  MSG key{hwnd, WM_KEYDOWN, 'A', 0, 0, {0, 0}};
  TranslateMessage(&key);
  ASSERT_TRUE(PeekMessageA(&msg, nullptr, WM_CHAR, WM_CHAR, PM_REMOVE));
  EXPECT_EQ(msg.wParam, static_cast<WPARAM>('A'));  // Shift held: upper case
  // The default close handling destroys the window, which ends in HideNativeWindow, the last
  // expected entry.
  DefWindowProcA(hwnd, WM_CLOSE, 0, 0);
  const std::vector<std::string> expected{
      "CreateNativeWindow hooks 320x200", "ShowNativeWindow 5", "NativeClientSize", "PumpEvents",
      "NativeClientSize",  // the WM_PAINT the window's procedure validates (BeginPaint)
      "PumpEvents", "ShiftHeld", "PumpEvents", "HideNativeWindow"};
  EXPECT_EQ(g_calls, expected);
}

// GoogleTest runs suites whose names end in DeathTest before the others.
class NativeWindowHooksDeathTest : public ::testing::Test {
 protected:
  // A fresh process for each statement: nothing registered before it.
  void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
};

TEST_F(NativeWindowHooksDeathTest, AWindowFunctionBeforeAnyRegistrationNamesTheEntryItNeeds) {
  // Registering the class and adjusting the rectangle need no backend, so creating the native
  // window is the first step to miss the table.
  EXPECT_DEATH(MakeWindow(), "^brimora: user32::NativeWindowHooks: CreateNativeWindow is not registered\n$");
  MSG msg{};
  EXPECT_DEATH(PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE),
               "^brimora: user32::NativeWindowHooks: PumpEvents is not registered\n$");
}

TEST_F(NativeWindowHooksDeathTest, ATableWithAnEmptyEntryIsRefusedAtRegistration) {
  const struct {
    const char* name;
    NativeWindowHooks table;
  } cases[] = {
      {"CreateNativeWindow", {nullptr, Show, Hide, ClientSize, Pump, Shift}},
      {"ShowNativeWindow", {Create, nullptr, Hide, ClientSize, Pump, Shift}},
      {"HideNativeWindow", {Create, Show, nullptr, ClientSize, Pump, Shift}},
      {"NativeClientSize", {Create, Show, Hide, nullptr, Pump, Shift}},
      {"PumpEvents", {Create, Show, Hide, ClientSize, nullptr, Shift}},
      {"ShiftHeld", {Create, Show, Hide, ClientSize, Pump, nullptr}},
  };
  // Each table lacks one entry, and the message must name exactly that one.
  for (const auto& c : cases) {
    EXPECT_DEATH(RegisterNativeWindowHooks(c.table),
                 "^brimora: user32::NativeWindowHooks: " + std::string(c.name) + " is not registered\n$")
        << c.name;
  }
}

}  // namespace
}  // namespace brimora::user32
