/*
 * Checks that a private X server takes over DISPLAY, hides WAYLAND_DISPLAY and gives both back
 * when its object ends. The fixture first plants made-up values in both, so a test can tell a
 * value that came back from one that was lost. Checks on what a server leaves behind follow an
 * inner scope, because the destructor does the stopping and restoring.
 */
#include "virtual_display.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

#include <signal.h>

namespace {

using brimora::testing::VirtualDisplay;

// Keeps an unset variable apart from one set to empty text, which the comparison with std::nullopt
// relies on.
std::optional<std::string> Env(const char* name) {
  const char* value = std::getenv(name);
  return value ? std::optional<std::string>(value) : std::nullopt;
}

// Sets DISPLAY and WAYLAND_DISPLAY for one test and puts them back after it.
class VirtualDisplayTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (std::system("command -v Xvfb >/dev/null 2>&1") != 0) GTEST_SKIP() << "Xvfb missing";
    saved_display_ = Env("DISPLAY");
    saved_wayland_ = Env("WAYLAND_DISPLAY");
    setenv("DISPLAY", ":outer", 1);
    setenv("WAYLAND_DISPLAY", "outer-wayland", 1);
  }
  void TearDown() override {
    Restore("DISPLAY", saved_display_);
    Restore("WAYLAND_DISPLAY", saved_wayland_);
  }
  static void Restore(const char* name, const std::optional<std::string>& value) {
    if (value) {
      setenv(name, value->c_str(), 1);
    } else {
      unsetenv(name);
    }
  }

 private:
  std::optional<std::string> saved_display_;
  std::optional<std::string> saved_wayland_;
};

TEST_F(VirtualDisplayTest, TwoServersGetTheirOwnNumbersAndTheEnvironmentComesBack) {
  {
    VirtualDisplay first("640x480x24");
    ASSERT_TRUE(first.ok()) << first.error();
    EXPECT_EQ(Env("DISPLAY"), first.name());
    EXPECT_EQ(Env("WAYLAND_DISPLAY"), std::nullopt);
    // A client gets through to the server the environment names.
    EXPECT_EQ(std::system("xdpyinfo >/dev/null 2>&1"), 0) << "on " << first.name();
    {
      // The second server saves the first one's name as the old DISPLAY, so they must end in
      // reverse order: with :1 and :2, DISPLAY goes :outer, :1, :2, :1, :outer.
      VirtualDisplay second("640x480x24");
      ASSERT_TRUE(second.ok()) << second.error();
      EXPECT_NE(second.name(), first.name());
      EXPECT_EQ(Env("DISPLAY"), second.name());
    }
    EXPECT_EQ(Env("DISPLAY"), first.name());
  }
  EXPECT_EQ(Env("DISPLAY"), std::string(":outer"));
  EXPECT_EQ(Env("WAYLAND_DISPLAY"), std::string("outer-wayland"));
}

TEST_F(VirtualDisplayTest, AServerThatEndsIsStopped) {
  pid_t pid = 0;
  {
    VirtualDisplay display("640x480x24");
    ASSERT_TRUE(display.ok()) << display.error();
    pid = display.pid();
    // kill with pid 0 would address the test's own process group and succeed, so the check below
    // needs a real pid.
    ASSERT_GT(pid, 0);
  }
  // Ended and reaped: no such process any more.
  EXPECT_NE(kill(pid, 0), 0);
}

TEST_F(VirtualDisplayTest, AServerThatCannotStartSaysWhyAndLeavesTheEnvironmentAlone) {
  VirtualDisplay display("not-a-size");
  EXPECT_FALSE(display.ok());
  EXPECT_TRUE(display.name().empty());
  // This wording comes from the branch where the pipe closed and the server was reaped, not from
  // the timeout.
  EXPECT_NE(display.error().find("before it was ready"), std::string::npos) << display.error();
  // The server's own complaint is part of the message.
  EXPECT_NE(display.error().find("not-a-size"), std::string::npos) << display.error();
  EXPECT_EQ(Env("DISPLAY"), std::string(":outer"));
  EXPECT_EQ(Env("WAYLAND_DISPLAY"), std::string("outer-wayland"));
}

}  // namespace
