// MessageBoxA: answered from the keyboard on a display, and written to
// standard error where there is none.
#include <gtest/gtest.h>
#include <unistd.h>
#include <windows.h>

#include <cstdlib>
#include <future>
#include <string>

#include "x11_test_support.h"

namespace {

using brimora::sdl::testing::KillOwnChildren;
using brimora::sdl::testing::Shell;
using brimora::sdl::testing::WaitForWindowTitled;

TEST(MessageBoxWithoutDisplay, WritesCaptionAndTextToStandardErrorAndReturnsZero) {
  unsetenv("WAYLAND_DISPLAY");
  unsetenv("SDL_VIDEODRIVER");
  struct Case {
    const char* display;  // null: unset
    UINT type;
  };
  // No display named, and one named that does not answer.
  const Case cases[] = {{nullptr, MB_YESNO}, {nullptr, MB_OK}, {":9999", MB_OK}};
  for (const Case& c : cases) {
    if (c.display == nullptr) {
      unsetenv("DISPLAY");
    } else {
      setenv("DISPLAY", c.display, 1);
    }
    ::testing::internal::CaptureStderr();
    int result = MessageBoxA(nullptr, "1280x720=Yes\n1920x1080=No", "Guru Meditation", c.type);
    std::string written = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(result, 0);
    // SDL may add its own complaints before ours; ours is the last line.
    const std::string line = "Guru Meditation: 1280x720=Yes\n1920x1080=No\n";
    ASSERT_GE(written.size(), line.size()) << written;
    EXPECT_EQ(written.substr(written.size() - line.size()), line);
  }
}

struct KeyAnswer {
  UINT type;
  const char* key;
  int expected;
};

class MessageBoxByKey : public ::testing::TestWithParam<KeyAnswer> {};

TEST_P(MessageBoxByKey, ReturnAndEscapePressTheFlaggedButtons) {
  BRIMORA_REQUIRE_X11();
  brimora::sdl::testing::PrivateDisplay display;
  ASSERT_TRUE(display.ok()) << "could not start Xvfb";
  const KeyAnswer& c = GetParam();
  std::string title = "brimora box test " + std::to_string(getpid());
  auto answer = std::async(std::launch::async, [&] {
    return MessageBoxA(nullptr, "Press a key", title.c_str(), c.type);
  });
  std::string id = WaitForWindowTitled(title);
  if (!id.empty()) Shell("xdotool windowfocus --sync " + id + " key " + c.key);
  bool answered = answer.wait_for(std::chrono::seconds(10)) == std::future_status::ready;
  if (!answered) KillOwnChildren();  // so that MessageBoxA returns
  ASSERT_FALSE(id.empty()) << "the box did not appear";
  ASSERT_TRUE(answered) << "the key did not answer the box";
  EXPECT_EQ(answer.get(), c.expected);
}

INSTANTIATE_TEST_SUITE_P(Buttons, MessageBoxByKey,
                         ::testing::Values(KeyAnswer{MB_YESNO, "Return", IDYES},
                                           KeyAnswer{MB_YESNO, "Escape", IDNO},
                                           KeyAnswer{MB_OK, "Return", IDOK},
                                           KeyAnswer{MB_OK, "Escape", IDOK},
                                           KeyAnswer{MB_OKCANCEL, "Escape", IDCANCEL},
                                           KeyAnswer{MB_YESNOCANCEL, "Escape", IDCANCEL}));

}  // namespace
