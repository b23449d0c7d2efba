// The log's lines on standard error, byte for byte: the desktop's
// diagnostics keep the "INFO: " form they had, labelled lines stand as given.
#include <gtest/gtest.h>

#include "platform_log.h"

namespace {

TEST(PlatformLog, InfoAndLabelledLinesReachStandardErrorAsWholeLines) {
  ::testing::internal::CaptureStderr();
  brimora::log::Info("Direct3D 11: no device: no Vulkan loader");
  brimora::log::Line("brimora-vulkan: validation: a message");
  brimora::log::Line("");
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "INFO: Direct3D 11: no device: no Vulkan loader\n"
            "brimora-vulkan: validation: a message\n"
            "\n");
}

}  // namespace
