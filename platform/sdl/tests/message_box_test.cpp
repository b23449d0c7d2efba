// MessageBoxA: answered from the keyboard on a display, and written to
// standard error where there is none.
#include <gtest/gtest.h>
#include <unistd.h>
#include <windows.h>

#include <cstdlib>
#include <chrono>
#include <ostream>
#include <string>

#include "x11_test_support.h"

namespace {

using brimora::sdl::testing::SpawnKeyPresser;
using brimora::sdl::testing::StopHelper;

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
  const char* name;
  UINT type;
  const char* key;
  int expected;
};

// Names the case in test listings (the default would print the raw bytes).
void PrintTo(const KeyAnswer& answer, std::ostream* out) { *out << answer.name; }

class MessageBoxByKey : public ::testing::TestWithParam<KeyAnswer> {};

TEST_P(MessageBoxByKey, ReturnAndEscapePressTheFlaggedButtons) {
  BRIMORA_REQUIRE_X11();
#if defined(BRIMORA_SANITIZE_BUILD)
  // SDL shows the box from a forked child; under AddressSanitizer on a busy
  // machine that child now and then fails at once and the box is never
  // shown. The release build runs these cases (and the end-to-end tests).
  GTEST_SKIP() << "SDL's forked message-box child is unreliable under AddressSanitizer";
#endif
  brimora::sdl::testing::PrivateDisplay display;
  ASSERT_TRUE(display.ok()) << "could not start Xvfb";
  const KeyAnswer& c = GetParam();
  std::string title = "brimora box test " + std::to_string(getpid());
  // The box is shown on this thread, with no other thread of ours running:
  // SDL forks a helper process for it.
  pid_t presser = SpawnKeyPresser(title, c.key, display.pid());
  ASSERT_GT(presser, 0);
  auto start = std::chrono::steady_clock::now();
  int result = MessageBoxA(nullptr, "Press a key", title.c_str(), c.type);
  auto waited = std::chrono::steady_clock::now() - start;
  StopHelper(presser);
  EXPECT_LT(waited, std::chrono::seconds(20)) << "nobody answered the box";
  EXPECT_EQ(result, c.expected);
}

INSTANTIATE_TEST_SUITE_P(Buttons, MessageBoxByKey,
                         ::testing::Values(KeyAnswer{"YesNo_Return", MB_YESNO, "Return", IDYES},
                                           KeyAnswer{"YesNo_Escape", MB_YESNO, "Escape", IDNO},
                                           KeyAnswer{"Ok_Return", MB_OK, "Return", IDOK},
                                           KeyAnswer{"Ok_Escape", MB_OK, "Escape", IDOK},
                                           KeyAnswer{"OkCancel_Escape", MB_OKCANCEL, "Escape",
                                                     IDCANCEL},
                                           KeyAnswer{"YesNoCancel_Escape", MB_YESNOCANCEL,
                                                     "Escape", IDCANCEL}),
                         [](const ::testing::TestParamInfo<KeyAnswer>& info) {
                           return std::string(info.param.name);
                         });

}  // namespace
