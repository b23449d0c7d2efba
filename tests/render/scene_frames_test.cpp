// The demo's frames drawn by the program's own device set-up, scene content
// and drawing on an offscreen target (offscreen_renderer.h, as the capture
// draws them), compared pixel for pixel with the C++ model of the pixel
// program.
#include <gtest/gtest.h>

#include <cmath>

#include "model_compare.h"
#include "offscreen_renderer.h"
#include "pixel_model.h"
#include "render_support.h"

namespace {

struct FrameCase {
  int width, height;  // the offscreen target
  int32_t time, sizex, sizey, count;
  // Whether the C library's sin and cos give the same bytes too: where every
  // sine is 0 and every cosine 1 (time 0, no letter drawn) they must.
  bool libraryTrigToo;
};

std::ostream& operator<<(std::ostream& os, const FrameCase& c) {
  return os << c.width << "x" << c.height << " time " << c.time << " size " << c.sizex << "x" << c.sizey
            << " count " << c.count;
}

class SceneFrameTest : public ::testing::TestWithParam<FrameCase> {
 protected:
  void SetUp() override {
    const FrameCase c = GetParam();
    std::string error;
    ASSERT_TRUE(SizeProgramWindow(c.width, c.height, &error)) << error;
    ASSERT_TRUE(StartOffscreenRenderer(c.width, c.height, &error)) << error;
  }
  void TearDown() override { StopOffscreenRenderer(); }
};

// Bit-for-bit equality with the model; the target is 16:9, so the quad covers
// every pixel and the clear colour shows nowhere.
TEST_P(SceneFrameTest, EqualsModelAndHidesClearColour) {
  const FrameCase c = GetParam();
  Rgba8Frame gpu;
  std::string error;
  ASSERT_TRUE(DrawProgramFrame(c.time, c.sizex, c.sizey, c.count, c.width, c.height, &gpu, &error)) << error;
  EXPECT_EQ(CountClearColour(gpu), 0u) << "pixels showing the clear colour";

  Rgba8Frame model = ModelFrameWithGpuTrig(SharedTrigProbe(), c.time, c.sizex, c.sizey, c.count, c.width, c.height);
  std::string first;
  EXPECT_EQ(CountMismatches(gpu, model, 0, c.width, &first), 0u)
      << "pixels differing from the model, first ones:\n" << first;
  if (c.libraryTrigToo) {
    ModelFrame(c.time, c.sizex, c.sizey, c.count, c.width, c.height, model.pixels.data());
    EXPECT_EQ(CountMismatches(gpu, model, 0, c.width, &first), 0u) << "with the C library's sin and cos:\n" << first;
  }
}

// A small target: the whole 320 x 180 picture, or the top-left 320 x 180 of
// the 1280 x 720 and 1920 x 1080 ones, at many instants, cheaply: the start
// with and without letters, both lags of the warped clock, late zooms.
INSTANTIATE_TEST_SUITE_P(
    Small, SceneFrameTest,
    ::testing::Values(FrameCase{320, 180, 0, 320, 180, 0, true}, FrameCase{320, 180, 0, 1280, 720, 90000, true},
                      FrameCase{320, 180, 0, 320, 180, 5000, false},
                      FrameCase{320, 180, 30000, 320, 180, 90000, false},
                      FrameCase{320, 180, 1571, 1280, 720, 2200, false},
                      FrameCase{320, 180, 4712, 1280, 720, 120000, false},
                      FrameCase{320, 180, 123456, 1920, 1080, 3000, false},
                      FrameCase{320, 180, 250000, 320, 180, 60000, false}));

// Whole frames at the two chosen resolutions: the classic start with and
// without the greeting; the largest lag and lead of the warped clock with
// letters on screen; a late frame after the greeting has ended.
#ifndef BRIMORA_RENDER_FEW_FRAMES
INSTANTIATE_TEST_SUITE_P(Hd720, SceneFrameTest,
                         ::testing::Values(FrameCase{1280, 720, 0, 1280, 720, 0, true},
                                           FrameCase{1280, 720, 0, 1280, 720, 4000, false},
                                           FrameCase{1280, 720, 1571, 1280, 720, 20000, false},
                                           FrameCase{1280, 720, 30000, 1280, 720, 95000, false}));
INSTANTIATE_TEST_SUITE_P(Hd1080, SceneFrameTest,
                         ::testing::Values(FrameCase{1920, 1080, 0, 1920, 1080, 0, false},
                                           FrameCase{1920, 1080, 4712, 1920, 1080, 50000, false}));
#else
INSTANTIATE_TEST_SUITE_P(Hd720, SceneFrameTest,
                         ::testing::Values(FrameCase{1280, 720, 0, 1280, 720, 4000, false},
                                           FrameCase{1280, 720, 30000, 1280, 720, 95000, false}));
#endif

// The probe itself: the GPU's values are those of a sine and cosine, within
// the absolute error Vulkan allows them (2^-11 on [-pi, pi]; lavapipe is far
// closer, SwiftShader about 4e-5 away).
TEST(TrigProbeTest, ReadsTheGpusSinAndCos) {
  const double allowed = 1.0 / 2048.0;
  const std::vector<float> args = {0.0f, 1.0f, -2.5f, 3.14159274f, -1.5f};
  std::vector<float> sines, cosines;
  std::string error;
  ASSERT_TRUE(SharedTrigProbe().Evaluate(false, args, &sines, &error)) << error;
  ASSERT_TRUE(SharedTrigProbe().Evaluate(true, args, &cosines, &error)) << error;
  ASSERT_EQ(sines.size(), args.size());
  ASSERT_EQ(cosines.size(), args.size());
  for (size_t i = 0; i < args.size(); ++i) {
    EXPECT_NEAR(std::sin(double(args[i])), sines[i], allowed) << args[i];
    EXPECT_NEAR(std::cos(double(args[i])), cosines[i], allowed) << args[i];
  }
}

}  // namespace
