// The demo's real programs (src/shaders) drawn through the Direct3D 11 layer
// on Vulkan with the program's objects and calls (offscreen_scene.h),
// compared pixel for pixel with the C++ model of the pixel program.
#include <gtest/gtest.h>

#include "model_compare.h"
#include "offscreen_scene.h"

namespace {

struct FrameCase {
  int width, height;  // render target = chosen resolution (16:9)
  int32_t time, count;
};

std::ostream& operator<<(std::ostream& os, const FrameCase& c) {
  return os << c.width << "x" << c.height << " time " << c.time << " count " << c.count;
}

class SceneFrameTest : public ::testing::TestWithParam<FrameCase> {};

// Bit-for-bit equality with the model, and at 16:9 the quad covers every
// pixel, so the clear colour shows nowhere.
TEST_P(SceneFrameTest, EqualsModelAndHidesClearColour) {
  const FrameCase c = GetParam();
  OffscreenScene scene;
  std::string error;
  ASSERT_TRUE(scene.Start(c.width, c.height, &error)) << error;
  Rgba8Frame gpu;
  ASSERT_TRUE(scene.Draw(c.time, c.width, c.height, c.count, &gpu, &error)) << error;
  ASSERT_EQ(gpu.width, c.width);
  ASSERT_EQ(gpu.height, c.height);
  EXPECT_EQ(CountClearColour(gpu), 0u) << "pixels showing the clear colour";

  Rgba8Frame model = ModelFrameWithGpuTrig(scene, c.time, c.width, c.height, c.count, c.width, c.height);
  std::string first;
  EXPECT_EQ(CountMismatches(gpu, model, 0, c.width, &first), 0u)
      << "pixels differing from the model, first ones:\n" << first;
}

// Times chosen for: the classic start (all sines 0) with and without the
// greeting; the largest lag and lead of the warped clock with letters on
// screen; a late frame after the greeting has ended.
#ifndef BRIMORA_RENDER_FEW_FRAMES
INSTANTIATE_TEST_SUITE_P(
    Hd720, SceneFrameTest,
    ::testing::Values(FrameCase{1280, 720, 0, 0}, FrameCase{1280, 720, 0, 4000},
                      FrameCase{1280, 720, 1571, 20000}, FrameCase{1280, 720, 30000, 95000}));
INSTANTIATE_TEST_SUITE_P(Hd1080, SceneFrameTest,
                         ::testing::Values(FrameCase{1920, 1080, 0, 0}, FrameCase{1920, 1080, 4712, 50000}));
#else
INSTANTIATE_TEST_SUITE_P(Hd720, SceneFrameTest,
                         ::testing::Values(FrameCase{1280, 720, 0, 4000}, FrameCase{1280, 720, 30000, 95000}));
#endif

}  // namespace
