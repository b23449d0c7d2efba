// The message queue and the window procedure: painting, the two ways a
// window is closed, the order of posted messages, quit and paint, keys as
// messages, and GetAsyncKeyState's bits for real key presses.
#include <SDL.h>
#include <gtest/gtest.h>
#include <windows.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "fresh_process.h"
#include "sdl_windowing.h"
#include "x11_test_support.h"

namespace {

using brimora::sdl::testing::XidOf;
using brimora::testing::FocusWindow;
using brimora::testing::ShellOutput;

struct Seen {
  HWND hwnd;
  UINT message;
  WPARAM wParam;
  LPARAM lParam;
};
std::vector<Seen> g_seen;

// Handles messages as the program's window procedure does.
LRESULT CALLBACK RecordingProc(HWND hwnd, UINT message, WPARAM w, LPARAM l) {
  g_seen.push_back({hwnd, message, w, l});
  switch (message) {
    case WM_PAINT: {
      PAINTSTRUCT ps;
      BeginPaint(hwnd, &ps);
      EndPaint(hwnd, &ps);
      return 0;
    }
    case WM_DESTROY:
      PostQuitMessage(0);
      return 0;
    default:
      return DefWindowProcA(hwnd, message, w, l);
  }
}

int CountSeen(UINT message) {
  int n = 0;
  for (const Seen& s : g_seen) n += s.message == message ? 1 : 0;
  return n;
}

// The program has one window for its whole run, and SDL's video subsystem,
// the window records and the message queue last as long as the process: each
// case makes its window in a process of its own, which it has to itself.
class Messages : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!brimora::testing::HaveDisplay()) GTEST_SKIP() << "no DISPLAY";
  }
  // Called in the case's own process.
  void MakeWindow() {
    static bool registered = false;
    if (!registered) {
      WNDCLASSEXA wc{};
      wc.cbSize = sizeof wc;
      wc.style = CS_HREDRAW | CS_VREDRAW;
      wc.lpfnWndProc = RecordingProc;
      wc.lpszClassName = "MessagesTestClass";
      ASSERT_NE(RegisterClassExA(&wc), 0);
      registered = true;
    }
    g_seen.clear();
    hwnd_ = CreateWindowExA(0, "MessagesTestClass", "Brimora messages", WS_OVERLAPPEDWINDOW,
                            CW_USEDEFAULT, CW_USEDEFAULT, 320, 240, nullptr, nullptr, nullptr,
                            nullptr);
    ASSERT_NE(hwnd_, nullptr);
    sdlWindow_ = brimora::sdl::SdlWindowOf(hwnd_);
    ASSERT_NE(sdlWindow_, nullptr);
  }

  // Runs the frame loop's message pump until the queue is empty (or WM_QUIT).
  MSG Drain() {
    MSG msg{};
    for (int i = 0; i < 10000 && PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE); ++i) {
      TranslateMessage(&msg);
      DispatchMessageA(&msg);
      if (msg.message == WM_QUIT) break;
    }
    return msg;
  }

  // Pumps until WM_QUIT arrives or ten seconds (far more than it takes) pass.
  bool PumpUntilQuit(MSG* quit) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < deadline) {
      *quit = Drain();
      if (quit->message == WM_QUIT) return true;
      SDL_Delay(5);
    }
    return false;
  }

  void PushWindowEvent(Uint8 which) {
    SDL_Event e{};
    e.type = SDL_WINDOWEVENT;
    e.window.windowID = SDL_GetWindowID(sdlWindow_);
    e.window.event = which;
    ASSERT_EQ(SDL_PushEvent(&e), 1);
  }

  void PushKey(Uint32 type, SDL_Scancode scancode, Uint16 mod) {
    SDL_Event e{};
    e.type = type;
    e.key.windowID = SDL_GetWindowID(sdlWindow_);
    e.key.state = type == SDL_KEYDOWN ? SDL_PRESSED : SDL_RELEASED;
    e.key.keysym.scancode = scancode;
    e.key.keysym.sym = SDL_GetKeyFromScancode(scancode);
    e.key.keysym.mod = mod;
    ASSERT_EQ(SDL_PushEvent(&e), 1);
  }

  HWND hwnd_ = nullptr;
  SDL_Window* sdlWindow_ = nullptr;
};

TEST_F(Messages, PaintIsSentByUpdateWindowAndPendingUntilValidated) {
  brimora::testing::InFreshProcess([this] {
    MakeWindow();
    if (HasFatalFailure()) return;
    ShowWindow(hwnd_, SW_SHOWDEFAULT);
    UpdateWindow(hwnd_);
    EXPECT_EQ(CountSeen(WM_PAINT), 1);
    UpdateWindow(hwnd_);  // valid now: nothing to paint
    EXPECT_EQ(CountSeen(WM_PAINT), 1);

    Drain();
    MSG msg{};
    EXPECT_FALSE(PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE));  // the frame loop's turn

    // An exposure invalidates the window: WM_PAINT comes until it is validated.
    PushWindowEvent(SDL_WINDOWEVENT_EXPOSED);
    for (int i = 0; i < 2; ++i) {
      ASSERT_TRUE(PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE));
      EXPECT_EQ(msg.message, static_cast<UINT>(WM_PAINT));
      EXPECT_EQ(msg.hwnd, hwnd_);
    }
    DispatchMessageA(&msg);
    EXPECT_FALSE(PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE));
  });
}

TEST_F(Messages, PostedMessagesComeBeforeQuitAndQuitBeforePaint) {
  brimora::testing::InFreshProcess([this] {
    MakeWindow();
    if (HasFatalFailure()) return;
    // The new window still needs painting; a close request and a quit are posted.
    PushWindowEvent(SDL_WINDOWEVENT_CLOSE);
    PostQuitMessage(5);
    MSG msg{};
    ASSERT_TRUE(PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE));
    EXPECT_EQ(msg.message, static_cast<UINT>(WM_CLOSE));
    EXPECT_EQ(msg.hwnd, hwnd_);
    ASSERT_TRUE(PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE));
    EXPECT_EQ(msg.message, static_cast<UINT>(WM_QUIT));
    EXPECT_EQ(msg.hwnd, nullptr);
    EXPECT_EQ(msg.wParam, 5u);
    ASSERT_TRUE(PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE));
    EXPECT_EQ(msg.message, static_cast<UINT>(WM_PAINT));
    DispatchMessageA(&msg);
    EXPECT_FALSE(PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE));
    EXPECT_TRUE(g_seen.size() == 1 && g_seen[0].message == WM_PAINT);  // nothing else dispatched
  });
}

class ClosingRoutes : public Messages, public ::testing::WithParamInterface<const char*> {};

TEST_P(ClosingRoutes, CloseDestroysTheWindowAndQuitsWithZero) {
  brimora::testing::InFreshProcess([this] {
    MakeWindow();
    if (HasFatalFailure()) return;
    ShowWindow(hwnd_, SW_SHOWDEFAULT);
    UpdateWindow(hwnd_);
    Drain();
    std::string route = GetParam();
    if (route == "close box") {
      PushWindowEvent(SDL_WINDOWEVENT_CLOSE);
    } else {  // Alt+F4
      PushKey(SDL_KEYDOWN, SDL_SCANCODE_LALT, KMOD_LALT);
      PushKey(SDL_KEYDOWN, SDL_SCANCODE_F4, KMOD_LALT);
    }
    MSG quit{};
    ASSERT_TRUE(PumpUntilQuit(&quit));
    EXPECT_EQ(quit.wParam, 0u);
    int close = -1;
    int destroy = -1;
    for (size_t i = 0; i < g_seen.size(); ++i) {
      if (g_seen[i].message == WM_CLOSE && close < 0) close = static_cast<int>(i);
      if (g_seen[i].message == WM_DESTROY && destroy < 0) destroy = static_cast<int>(i);
    }
    ASSERT_GE(close, 0);
    ASSERT_GE(destroy, 0);
    EXPECT_LT(close, destroy);
    EXPECT_EQ(CountSeen(WM_DESTROY), 1);
    // The handle is gone; the SDL window is only hidden (a swap chain may
    // still present into it).
    EXPECT_EQ(brimora::sdl::SdlWindowOf(hwnd_), nullptr);
    RECT r{};
    EXPECT_FALSE(GetClientRect(hwnd_, &r));
    EXPECT_NE(SDL_GetWindowFlags(sdlWindow_) & SDL_WINDOW_HIDDEN, 0u);
    MSG msg{};
    EXPECT_FALSE(PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE));
  });
}

INSTANTIATE_TEST_SUITE_P(Routes, ClosingRoutes, ::testing::Values("close box", "Alt+F4"),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                           return std::string(info.param) == "close box" ? "CloseBox" : "AltF4";
                         });

TEST_F(Messages, KeysBecomeKeyMessagesAndCharacters) {
  brimora::testing::InFreshProcess([this] {
    MakeWindow();
    if (HasFatalFailure()) return;
    Drain();
    g_seen.clear();
    PushKey(SDL_KEYDOWN, SDL_SCANCODE_A, KMOD_NONE);
    PushKey(SDL_KEYUP, SDL_SCANCODE_A, KMOD_NONE);
    Drain();
    ASSERT_EQ(g_seen.size(), 3u);
    EXPECT_EQ(g_seen[0].message, static_cast<UINT>(WM_KEYDOWN));
    EXPECT_EQ(g_seen[0].wParam, static_cast<WPARAM>('A'));
    EXPECT_EQ(static_cast<DWORD>(g_seen[0].lParam) >> 30, 0u);  // was up, is down
    EXPECT_EQ(g_seen[1].message, static_cast<UINT>(WM_CHAR));
    EXPECT_EQ(g_seen[1].wParam, static_cast<WPARAM>('a'));
    EXPECT_EQ(g_seen[2].message, static_cast<UINT>(WM_KEYUP));
    EXPECT_EQ(static_cast<DWORD>(g_seen[2].lParam) >> 30, 3u);  // was down, is up
    EXPECT_NE(brimora::sdl::SdlWindowOf(hwnd_), nullptr);  // keys close nothing
  });
}

// Real key presses need the keyboard focus, which is shared by everything on
// one display: this test brings its own, opened first in the case's own
// process (SDL's video subsystem stays with the display it opened first).
class RealKeys : public Messages {
 protected:
  void SetUp() override { BRIMORA_REQUIRE_X11(); }
  void PressAndQuery();
};

TEST_F(RealKeys, AsyncKeyStateFollowsRealKeys) {
  brimora::testing::InFreshProcess([this] {
    brimora::sdl::testing::PrivateDisplay display;
    ASSERT_TRUE(display.ok()) << "could not start Xvfb";
    MakeWindow();
    if (!HasFatalFailure()) PressAndQuery();
  });
}

void RealKeys::PressAndQuery() {
  ShowWindow(hwnd_, SW_SHOWDEFAULT);
  UpdateWindow(hwnd_);
  std::string xid = XidOf(sdlWindow_);
  ASSERT_FALSE(xid.empty());
  FocusWindow(xid);
  Drain();
  GetAsyncKeyState(VK_SPACE);  // forget anything earlier

  // Polls until the result becomes non-zero (or zero), up to ten seconds.
  auto poll = [](bool wantNonZero) {
    SHORT value = 0;
    for (int i = 0; i < 2000; ++i) {
      value = GetAsyncKeyState(VK_SPACE);
      if ((value != 0) == wantNonZero) return value;
      SDL_Delay(5);
    }
    return value;
  };
  ShellOutput("xdotool keydown space");
  EXPECT_EQ(static_cast<uint16_t>(poll(true)), 0x8001u);  // down, and pressed since
  EXPECT_EQ(static_cast<uint16_t>(GetAsyncKeyState(VK_SPACE)), 0x8000u);
  ShellOutput("xdotool keyup space");
  EXPECT_EQ(static_cast<uint16_t>(poll(false)), 0u);

  // Pressed and released between two queries: only the low bit. Both have
  // happened once the window has had the release (the message pump takes
  // the events without querying the key).
  Drain();
  const int releasesBefore = CountSeen(WM_KEYUP);
  ShellOutput("xdotool key space");
  for (int i = 0; i < 2000 && CountSeen(WM_KEYUP) == releasesBefore; ++i) {
    Drain();
    SDL_Delay(5);
  }
  ASSERT_GT(CountSeen(WM_KEYUP), releasesBefore) << "the key's release never reached the window";
  EXPECT_EQ(static_cast<uint16_t>(GetAsyncKeyState(VK_SPACE)), 0x0001u);
  EXPECT_EQ(static_cast<uint16_t>(GetAsyncKeyState(VK_SPACE)), 0u);
  // The keys also reached the window procedure as messages.
  Drain();
  EXPECT_GE(CountSeen(WM_KEYDOWN), 2);
  for (const Seen& s : g_seen) {
    if (s.message == WM_KEYDOWN) {
      EXPECT_EQ(s.wParam, static_cast<WPARAM>(VK_SPACE));
    }
  }
}

}  // namespace
