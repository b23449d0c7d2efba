// The demo's real programs (src/shaders) drawn through the Direct3D 11 layer
// on Vulkan, compared pixel for pixel with the C++ model of the pixel program.
//
// The model takes sin and cos from the GPU (ModelTrig): every argument the
// model meets is evaluated by the same HLSL intrinsic on the same device, so
// the comparison is exact at every time, not only where the sines vanish.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <set>
#include <unordered_map>

#include "offscreen_scene.h"
#include "pixel_model.h"

namespace {

constexpr uint8_t kClear[4] = {100, 149, 237, 255};

bool IsClear(const uint8_t* p) { return std::memcmp(p, kClear, 4) == 0; }

// --- The GPU's sin and cos for the model ------------------------------------

uint32_t Bits(float x) {
  uint32_t b;
  std::memcpy(&b, &x, sizeof b);
  return b;
}

struct TrigTable {
  std::unordered_map<uint32_t, float> values[2];  // sin, cos
  std::set<uint32_t> missing[2];
};
TrigTable g_trig;

float Lookup(int which, float x) {
  auto it = g_trig.values[which].find(Bits(x));
  if (it != g_trig.values[which].end()) return it->second;
  g_trig.missing[which].insert(Bits(x));
  return which == 0 ? std::sin(x) : std::cos(x);
}
float GpuSin(float x) { return Lookup(0, x); }
float GpuCos(float x) { return Lookup(1, x); }
const ModelTrig kGpuTrig = {GpuSin, GpuCos};

// Evaluates every argument the model asked for and did not find. True when
// there was none.
bool ResolveMissing(OffscreenScene& scene) {
  bool none = true;
  for (int which = 0; which < 2; ++which) {
    if (g_trig.missing[which].empty()) continue;
    none = false;
    std::vector<float> args;
    for (uint32_t b : g_trig.missing[which]) {
      float x;
      std::memcpy(&x, &b, sizeof x);
      args.push_back(x);
    }
    std::vector<float> results;
    std::string error;
    EXPECT_TRUE(scene.EvaluateTrig(which == 1, args, &results, &error)) << error;
    for (size_t i = 0; i < results.size(); ++i) g_trig.values[which][Bits(args[i])] = results[i];
    g_trig.missing[which].clear();
  }
  return none;
}

// The model's frame with the GPU's trigonometry. A sparse pass first finds
// the arguments cheaply (they depend on the clocks and the row only); the
// full pass is repeated until it asked for nothing new.
Rgba8Frame ModelFrameWithGpuTrig(OffscreenScene& scene, int32_t time, int32_t sizex, int32_t sizey,
                                 int32_t count, int width, int height) {
  for (int round = 0; round < 4; ++round) {
    for (int y = 0; y < height; ++y) {
      for (int x = 0; x < width; x += 7) {
        uint8_t rgba[4];
        ModelPixelRgba8(time, sizex, sizey, count, x + 0.5f, y + 0.5f, rgba, &kGpuTrig);
      }
    }
    if (ResolveMissing(scene)) break;
  }
  Rgba8Frame frame;
  frame.width = width;
  frame.height = height;
  frame.pixels.resize(size_t(width) * height * 4);
  for (int round = 0; round < 4; ++round) {
    ModelFrame(time, sizex, sizey, count, width, height, frame.pixels.data(), &kGpuTrig);
    if (ResolveMissing(scene)) break;
  }
  return frame;
}

// Mismatches between two frames over columns [x0, x1), with the first few.
std::string CompareFrames(const Rgba8Frame& gpu, const Rgba8Frame& model, int x0, int x1, size_t* mismatches) {
  std::string report;
  *mismatches = 0;
  for (int y = 0; y < gpu.height; ++y) {
    for (int x = x0; x < x1; ++x) {
      const uint8_t* g = gpu.at(x, y);
      const uint8_t* m = model.at(x, y);
      if (std::memcmp(g, m, 4) == 0) continue;
      if (++*mismatches <= 8) {
        char line[160];
        std::snprintf(line, sizeof line, "  (%d, %d): rendered %d %d %d %d, model %d %d %d %d\n", x, y, g[0],
                      g[1], g[2], g[3], m[0], m[1], m[2], m[3]);
        report += line;
      }
    }
  }
  return report;
}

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

  size_t clear = 0;
  for (int y = 0; y < gpu.height; ++y) {
    for (int x = 0; x < gpu.width; ++x) clear += IsClear(gpu.at(x, y));
  }
  EXPECT_EQ(clear, 0u) << "pixels showing the clear colour";

  Rgba8Frame model = ModelFrameWithGpuTrig(scene, c.time, c.width, c.height, c.count, c.width, c.height);
  size_t mismatches = 0;
  std::string first = CompareFrames(gpu, model, 0, c.width, &mismatches);
  EXPECT_EQ(mismatches, 0u) << "pixels differing from the model, first ones:\n" << first;
}

// Times chosen for: the classic start (all sines 0) with and without the
// greeting; the largest lag and lead of the warped clock with letters on
// screen; a late frame after the greeting has ended.
INSTANTIATE_TEST_SUITE_P(
    Hd720, SceneFrameTest,
    ::testing::Values(FrameCase{1280, 720, 0, 0}, FrameCase{1280, 720, 0, 4000},
                      FrameCase{1280, 720, 1571, 20000}, FrameCase{1280, 720, 30000, 95000}));
#ifndef BRIMORA_RENDER_SKIP_1080
INSTANTIATE_TEST_SUITE_P(Hd1080, SceneFrameTest,
                         ::testing::Values(FrameCase{1920, 1080, 0, 0}, FrameCase{1920, 1080, 4712, 50000}));
#endif

// A client area of aspect 1.9 (the chosen resolution stays 1280 x 720): the
// quad ends at x = +-1.780482 / 1.9 in device coordinates, leaving a band of
// the clear colour of about 3 % of the width on each side; inside, the
// picture is the model's for those pixel centres.
TEST(SceneAspectTest, WideClientAreaShowsClearColourBands) {
  const int width = 1368, height = 720;  // 1368 / 720 = 1.9
  OffscreenScene scene;
  std::string error;
  ASSERT_TRUE(scene.Start(width, height, &error)) << error;
  Rgba8Frame gpu;
  ASSERT_TRUE(scene.Draw(0, 1280, 720, 0, &gpu, &error)) << error;

  // Quad edges in pixels: (1 -+ 1.780482 / 1.9) / 2 * width = 43.03 and
  // 1324.97, so columns 0..42 and 1325..1367 hold the clear colour.
  const double edge = (1.0 - 1.780482 / 1.9) / 2.0 * width;
  const int left = static_cast<int>(std::ceil(edge - 0.5));            // first covered column
  const int right = static_cast<int>(std::floor(width - edge - 0.5));  // last covered column
  ASSERT_EQ(left, 43);
  ASSERT_EQ(right, 1324);
  for (int y = 0; y < height; ++y) {
    for (int x : {0, left - 1, right + 1, width - 1}) {
      ASSERT_TRUE(IsClear(gpu.at(x, y))) << "expected the clear colour at (" << x << ", " << y << ")";
    }
    for (int x : {left, width / 2, right}) {
      ASSERT_FALSE(IsClear(gpu.at(x, y))) << "expected the picture at (" << x << ", " << y << ")";
    }
  }
  size_t bandPixels = 0;
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) bandPixels += IsClear(gpu.at(x, y));
  }
  EXPECT_EQ(bandPixels, size_t(2 * 43) * height);

  Rgba8Frame model = ModelFrameWithGpuTrig(scene, 0, 1280, 720, 0, width, height);
  size_t mismatches = 0;
  std::string first = CompareFrames(gpu, model, left, right + 1, &mismatches);
  EXPECT_EQ(mismatches, 0u) << "pixels differing from the model, first ones:\n" << first;
}

}  // namespace
