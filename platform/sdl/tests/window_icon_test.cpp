// The demo's windows carry its icon: the X server's _NET_WM_ICON of a window
// the layer made is, pixel for pixel, the installed 128-pixel icon as
// ImageMagick reads it (an independent decoder).
#include <gtest/gtest.h>
#include <windows.h>

#include <cstdint>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "fresh_process.h"
#include "sdl_windowing.h"
#include "x11_test_support.h"

namespace {

LRESULT CALLBACK PlainProc(HWND hwnd, UINT message, WPARAM w, LPARAM l) {
  return DefWindowProcA(hwnd, message, w, l);
}

// Numbers of an xprop line "NAME(CARDINAL) = a, b, c, ...".
std::vector<uint32_t> Cardinals(const std::string& line) {
  std::vector<uint32_t> values;
  size_t at = line.find('=');
  if (at == std::string::npos) return values;
  std::istringstream in(line.substr(at + 1));
  std::string item;
  while (std::getline(in, item, ',')) values.push_back(static_cast<uint32_t>(std::stoul(item)));
  return values;
}

TEST(WindowIcon, EveryWindowShowsTheInstalledIcon) {
  BRIMORA_REQUIRE_X11();
  if (!brimora::testing::HaveTool("xprop") || !brimora::testing::HaveTool("convert")) {
    GTEST_SKIP() << "xprop or ImageMagick's convert missing";
  }
  const std::string png = BRIMORA_SOURCE_DIR "/assets/icons/brimora-128.png";
  // ARGB words as _NET_WM_ICON holds them, from ImageMagick's RGBA bytes
  // (written as text: one "r,g,b,a" per line).
  std::string text = brimora::testing::ShellOutput(
      "convert '" + png + "' -depth 8 txt:- | sed -n 's/^[0-9]*,[0-9]*: (\\([0-9,]*\\)).*/\\1/p'");
  std::vector<uint32_t> expected{128, 128};
  std::istringstream lines(text);
  std::string line;
  while (std::getline(lines, line)) {
    unsigned r = 0, g = 0, b = 0, a = 0;
    ASSERT_EQ(std::sscanf(line.c_str(), "%u,%u,%u,%u", &r, &g, &b, &a), 4) << line;
    expected.push_back((a << 24) | (r << 16) | (g << 8) | b);
  }
  ASSERT_EQ(expected.size(), 2u + 128u * 128u) << "ImageMagick read no 128x128 picture";

  brimora::testing::InFreshProcess([&expected] {
    WNDCLASSEXA wc{};
    wc.cbSize = sizeof(WNDCLASSEXA);
    wc.lpfnWndProc = PlainProc;
    wc.lpszClassName = "IconClass";
    ASSERT_NE(RegisterClassExA(&wc), 0);
    for (const char* title : {"first", "second"}) {
      HWND hwnd = CreateWindowExA(0, "IconClass", title, WS_OVERLAPPEDWINDOW, CW_USEDEFAULT,
                                  CW_USEDEFAULT, 320, 200, nullptr, nullptr, nullptr, nullptr);
      ASSERT_NE(hwnd, nullptr);
      ShowWindow(hwnd, SW_SHOWDEFAULT);
      std::string xid = brimora::sdl::testing::XidOf(brimora::sdl::SdlWindowOf(hwnd));
      ASSERT_FALSE(xid.empty());
      std::vector<uint32_t> icon = Cardinals(
          brimora::testing::ShellOutput("xprop -id " + xid + " -notype 32c _NET_WM_ICON"));
      ASSERT_EQ(icon.size(), expected.size()) << title << ": no 128x128 icon on the window";
      size_t differing = 0;
      for (size_t i = 0; i < icon.size(); ++i) differing += icon[i] != expected[i] ? 1 : 0;
      EXPECT_EQ(differing, 0u) << title;
    }
  });
}

}  // namespace
