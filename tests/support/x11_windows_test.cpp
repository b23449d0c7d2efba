// The X window helpers (and through them the shell helper the tests' scripts
// source) on a display of the test's own, against windows made here with
// Xlib: a title matches only exactly and only once the window is shown, and a
// pressed key reaches the window it names.
#include "x11_windows.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>
#include <gtest/gtest.h>
#include <poll.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "virtual_display.h"

namespace {

using brimora::testing::PressKey;
using brimora::testing::SpawnKeyPresser;
using brimora::testing::StopHelper;
using brimora::testing::TopLevelWindowTitles;
using brimora::testing::WaitForWindowTitled;

std::string Hex(Window window) {
  char text[32];
  std::snprintf(text, sizeof text, "0x%lx", window);
  return text;
}

class X11Windows : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!brimora::testing::HaveTool("Xvfb")) GTEST_SKIP() << "Xvfb missing";
    display_ = std::make_unique<brimora::testing::VirtualDisplay>("640x480x24");
    ASSERT_TRUE(display_->ok()) << display_->error();
    BRIMORA_REQUIRE_X11();
    x_ = XOpenDisplay(nullptr);
    ASSERT_NE(x_, nullptr);
  }
  void TearDown() override {
    if (x_ != nullptr) XCloseDisplay(x_);
    display_.reset();
  }

  // A top-level window titled `title`, shown (mapped) if `shown`.
  Window MakeWindow(const std::string& title, bool shown) {
    Window window = XCreateSimpleWindow(x_, DefaultRootWindow(x_), 0, 0, 100, 80, 0, 0, 0);
    XStoreName(x_, window, title.c_str());
    XSelectInput(x_, window, KeyPressMask | StructureNotifyMask);
    if (shown) XMapWindow(x_, window);
    XSync(x_, False);
    return window;
  }

  // The next key pressed in `window`, waiting for it until `seconds` pass
  // (NoSymbol if none came).
  KeySym NextKeyIn(Window window, int seconds) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (std::chrono::steady_clock::now() < deadline) {
      while (XPending(x_) > 0) {
        XEvent event;
        XNextEvent(x_, &event);
        if (event.type == KeyPress && event.xkey.window == window) return XLookupKeysym(&event.xkey, 0);
      }
      pollfd connection{ConnectionNumber(x_), POLLIN, 0};
      poll(&connection, 1, 100);
    }
    return NoSymbol;
  }

  std::unique_ptr<brimora::testing::VirtualDisplay> display_;
  Display* x_ = nullptr;
};

TEST_F(X11Windows, ATitleMatchesExactlyAndOnlyAShownWindow) {
  const Window target = MakeWindow("brimora target", true);
  MakeWindow("brimora target and more", true);
  MakeWindow("the brimora target", true);
  const Window hidden = MakeWindow("brimora hidden", false);

  EXPECT_EQ(WaitForWindowTitled("brimora target", 5), Hex(target));
  EXPECT_EQ(WaitForWindowTitled("brimora", 1), "");
  EXPECT_EQ(WaitForWindowTitled("brimora hidden", 1), "");
  std::vector<std::string> titles = TopLevelWindowTitles();
  std::sort(titles.begin(), titles.end());
  EXPECT_EQ(titles, (std::vector<std::string>{"brimora hidden", "brimora target", "brimora target and more",
                                               "the brimora target"}));

  XMapWindow(x_, hidden);
  XSync(x_, False);
  EXPECT_EQ(WaitForWindowTitled("brimora hidden", 5), Hex(hidden));
}

TEST_F(X11Windows, APressedKeyReachesTheWindowNamed) {
  const Window other = MakeWindow("brimora other", true);
  const Window target = MakeWindow("brimora keys", true);
  ASSERT_TRUE(PressKey(Hex(target), "Return"));
  EXPECT_EQ(NextKeyIn(target, 20), static_cast<KeySym>(XK_Return));
  ASSERT_TRUE(PressKey(Hex(other), "Escape"));
  EXPECT_EQ(NextKeyIn(other, 20), static_cast<KeySym>(XK_Escape));
  EXPECT_FALSE(PressKey("0x7fffffff", "Return"));  // no such window
}

TEST_F(X11Windows, TheKeyPresserAnswersAWindowThatComesLater) {
  const pid_t presser = SpawnKeyPresser("brimora later", "space", display_->pid());
  ASSERT_GT(presser, 0);
  const Window later = MakeWindow("brimora later", true);
  const KeySym key = NextKeyIn(later, 20);
  StopHelper(presser);
  EXPECT_EQ(key, static_cast<KeySym>(XK_space));
}

}  // namespace
