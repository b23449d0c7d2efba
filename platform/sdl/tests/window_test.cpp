// Window classes, the frame rule of AdjustWindowRect/CreateWindowExA, and the
// SDL window behind an HWND.
#include <SDL.h>
#include <gtest/gtest.h>
#include <windows.h>

#include <cstdlib>
#include <string>

#include "fresh_process.h"
#include "sdl_windowing.h"
#include "scoped_environment.h"
#include "x11_test_support.h"

namespace {

// Leaves every message to the default handling. The tests that use it look at classes, sizes and
// flags, yet a class record with a null procedure is refused, so they need a real one.
LRESULT CALLBACK PlainProc(HWND hwnd, UINT message, WPARAM w, LPARAM l) {
  return DefWindowProcA(hwnd, message, w, l);
}

// Gives a record that registration accepts as it stands, so a test can spoil one field and know
// what caused the refusal. The record keeps only the pointer to the name, so that string has to
// outlive it; the callers pass literals or null.
WNDCLASSEXA ClassNamed(const char* name) {
  WNDCLASSEXA wc{};
  wc.cbSize = sizeof(WNDCLASSEXA);
  wc.style = CS_HREDRAW | CS_VREDRAW;
  wc.lpfnWndProc = PlainProc;
  wc.lpszClassName = name;
  return wc;
}

TEST(WindowClass, RegistersOnceAndRefusesIncompleteRecords) {
  // Classes stay registered for the life of the process.
  brimora::testing::InFreshProcess([] {
    WNDCLASSEXA wc = ClassNamed("RegisterOnceClass");
    ATOM atom = RegisterClassExA(&wc);
    EXPECT_NE(atom, 0);
    EXPECT_EQ(RegisterClassExA(&wc), 0);  // twice
    WNDCLASSEXA otherCase = ClassNamed("REGISTERONCECLASS");
    EXPECT_EQ(RegisterClassExA(&otherCase), 0);  // names ignore case
    WNDCLASSEXA second = ClassNamed("SecondClass");
    ATOM secondAtom = RegisterClassExA(&second);
    EXPECT_NE(secondAtom, 0);
    EXPECT_NE(secondAtom, atom);

    // Each record is wrong in a single field: the size, the procedure or the name. One that still
    // registered would show which check had gone.
    WNDCLASSEXA badSize = ClassNamed("BadSize");
    badSize.cbSize = 0;
    WNDCLASSEXA noProc = ClassNamed("NoProc");
    noProc.lpfnWndProc = nullptr;
    WNDCLASSEXA noName = ClassNamed(nullptr);
    for (const WNDCLASSEXA* bad : {&badSize, &noProc, &noName}) EXPECT_EQ(RegisterClassExA(bad), 0);
    EXPECT_EQ(RegisterClassExA(nullptr), 0);
  });
}

TEST(WindowClass, OnlyPredefinedIconsAndCursorsExist) {
  // Only the address of this variable matters: it makes a non-null module handle. IDC_ARROW loads
  // with a null instance and fails with this one, so the instance decides, not just the
  // identifier.
  char module;
  auto instance = reinterpret_cast<HINSTANCE>(&module);
  EXPECT_EQ(LoadIconA(instance, MAKEINTRESOURCEA(103)), nullptr);  // no icon resources
  EXPECT_NE(LoadIconA(nullptr, IDI_APPLICATION), nullptr);
  EXPECT_NE(LoadCursorA(nullptr, IDC_ARROW), nullptr);
  EXPECT_EQ(LoadCursorA(instance, IDC_ARROW), nullptr);
}

TEST(WindowFrame, AdjustWindowRectAddsTheStylesFrame) {
  struct Case {
    DWORD style;
    BOOL menu;
    RECT expected;
  };
  // The frame grows outward from the client rectangle 0, 0, 1280, 720. WS_OVERLAPPEDWINDOW adds 8
  // at the left, right and bottom and 31 at the top, an outer size of 1296 by 759. A menu moves
  // only the top, from -31 to -51. A bare popup adds nothing, and WS_BORDER adds one pixel on each
  // side.
  const Case cases[] = {
      {WS_OVERLAPPEDWINDOW, FALSE, {-8, -31, 1288, 728}},
      {WS_OVERLAPPEDWINDOW, TRUE, {-8, -51, 1288, 728}},
      {WS_POPUP, FALSE, {0, 0, 1280, 720}},
      {WS_POPUP | WS_BORDER, FALSE, {-1, -1, 1281, 721}},
  };
  for (const Case& c : cases) {
    RECT r{0, 0, 1280, 720};
    EXPECT_TRUE(AdjustWindowRect(&r, c.style, c.menu));
    EXPECT_EQ(r.left, c.expected.left);
    EXPECT_EQ(r.top, c.expected.top);
    EXPECT_EQ(r.right, c.expected.right);
    EXPECT_EQ(r.bottom, c.expected.bottom);
  }
  EXPECT_FALSE(AdjustWindowRect(nullptr, WS_OVERLAPPEDWINDOW, FALSE));
}

// Asked of a process that has not brought video up yet (one of its own): a
// process whose video is up keeps the display it opened.
TEST(WindowWithoutDisplay, CreateWindowFails) {
  brimora::testing::InFreshProcess([] {
    brimora::testing::ScopedEnvironment environment;
    // This has to precede CreateWindowExA, which brings video up. SDL_VIDEODRIVER goes too, since
    // it could name a driver that makes windows without a display.
    environment.Unset("DISPLAY").Unset("WAYLAND_DISPLAY").Unset("SDL_VIDEODRIVER");
    WNDCLASSEXA wc = ClassNamed("NoDisplayClass");
    // Registration needs no display, and asserting it here rules out an unknown class as the
    // reason for the null window below.
    ASSERT_NE(RegisterClassExA(&wc), 0);
    EXPECT_EQ(CreateWindowExA(0, "NoDisplayClass", "x", WS_OVERLAPPEDWINDOW, CW_USEDEFAULT,
                              CW_USEDEFAULT, 300, 200, nullptr, nullptr, nullptr, nullptr),
              nullptr);
  });
}

TEST(Window, UnknownClassGivesNoWindow) {
  // Without a display creation fails for any class, so a null result would say nothing about the
  // name.
  if (!brimora::testing::HaveDisplay()) GTEST_SKIP() << "no DISPLAY";
  EXPECT_EQ(CreateWindowExA(0, "NeverRegistered", "x", WS_OVERLAPPEDWINDOW, CW_USEDEFAULT,
                            CW_USEDEFAULT, 300, 200, nullptr, nullptr, nullptr, nullptr),
            nullptr);
}

TEST(Window, AdjustedOuterSizeGivesExactlyTheWantedClientArea) {
  BRIMORA_REQUIRE_X11();
  // Classes stay registered, and windows open, for the life of the process.
  brimora::testing::InFreshProcess([] {
    WNDCLASSEXA wc = ClassNamed("ClientSizeClass");
    ASSERT_NE(RegisterClassExA(&wc), 0);
    struct Size {
      LONG width;
      LONG height;
    };
    for (Size wanted : {Size{1280, 720}, Size{1920, 1080}, Size{333, 211}}) {
      RECT outer{0, 0, wanted.width, wanted.height};
      // The left and top become negative, so the outer size is a difference: for 1280 by 720 the
      // width is 1288 - (-8) = 1296 and the height 728 - (-31) = 759.
      AdjustWindowRect(&outer, WS_OVERLAPPEDWINDOW, FALSE);
      std::string title = "Brimora " + std::to_string(wanted.width);
      HWND hwnd = CreateWindowExA(0, "ClientSizeClass", title.c_str(), WS_OVERLAPPEDWINDOW,
                                  CW_USEDEFAULT, CW_USEDEFAULT, outer.right - outer.left,
                                  outer.bottom - outer.top, nullptr, nullptr, nullptr, nullptr);
      ASSERT_NE(hwnd, nullptr);
      RECT client{};
      ASSERT_TRUE(GetClientRect(hwnd, &client));
      EXPECT_EQ(client.left, 0);
      EXPECT_EQ(client.top, 0);
      EXPECT_EQ(client.right, wanted.width);
      EXPECT_EQ(client.bottom, wanted.height);

      SDL_Window* window = brimora::sdl::SdlWindowOf(hwnd);
      ASSERT_NE(window, nullptr);
      EXPECT_EQ(std::string(SDL_GetWindowTitle(window)), title);
      // Read before ShowWindow, which ends the hidden state. The resizable flag follows from
      // WS_THICKFRAME, a part of WS_OVERLAPPEDWINDOW. The Vulkan flag shows that the first
      // creation attempt succeeded, since the fallback leaves it out.
      Uint32 flags = SDL_GetWindowFlags(window);
      EXPECT_NE(flags & SDL_WINDOW_VULKAN, 0u);
      EXPECT_NE(flags & SDL_WINDOW_RESIZABLE, 0u);
      EXPECT_NE(flags & SDL_WINDOW_HIDDEN, 0u);  // until ShowWindow

      ShowWindow(hwnd, SW_SHOWDEFAULT);
      // What the X server itself says about the shown window.
      std::string geometry = brimora::testing::ShellOutput(
          "xwininfo -id " + brimora::sdl::testing::XidOf(window) + " | grep -E 'Width|Height'");
      EXPECT_NE(geometry.find("Width: " + std::to_string(wanted.width)), std::string::npos)
          << geometry;
      EXPECT_NE(geometry.find("Height: " + std::to_string(wanted.height)), std::string::npos)
          << geometry;
    }
    // Without the adjustment the client area is smaller than the size given.
    HWND plain = CreateWindowExA(0, "ClientSizeClass", "plain", WS_OVERLAPPEDWINDOW, 0, 0, 400,
                                 300, nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(plain, nullptr);
    RECT client{};
    ASSERT_TRUE(GetClientRect(plain, &client));
    // The frame comes off the size given: 8 + 8 = 16 across and 31 + 8 = 39 down, which leaves 384
    // by 261.
    EXPECT_EQ(client.right, 400 - 16);
    EXPECT_EQ(client.bottom, 300 - 39);
    // The address of a local rectangle stands in for a non-null handle that belongs to no window;
    // the lookup must answer null for it.
    EXPECT_EQ(brimora::sdl::SdlWindowOf(reinterpret_cast<HWND>(&client)), nullptr);
    EXPECT_FALSE(GetClientRect(nullptr, &client));
  });
}

}  // namespace
