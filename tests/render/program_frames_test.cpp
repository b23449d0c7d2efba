// The program's own device set-up on its window (SetUpDevice, with the swap
// chain on the window), scene content and frame drawing (LoadSceneContent,
// UpdateTransforms, DrawFrame) on the SDL window backend and the Vulkan
// layer, read back from the swap chain's buffer and compared with the C++
// model. The window is created hidden; without a display SDL's offscreen
// video driver stands in and the swap chain renders without showing.
#include <gtest/gtest.h>

#include "app.h"
#include "model_compare.h"
#include "render_support.h"

namespace {

// The frame loop's upload and the two per-frame calls, then a copy of the
// swap chain's buffer.
void DrawWindowFrame(int32_t time, int32_t sizex, int32_t sizey, int32_t count, Rgba8Frame* frame) {
  const int32_t constants[4] = {time, sizex, sizey, count};
  g_d3dDeviceContext->UpdateSubresource(g_d3dFrameConstantBuffer, 0, nullptr, constants, 4, 4);
  UpdateTransforms();
  ASSERT_TRUE(SUCCEEDED(DrawFrame()));
  ID3D11Texture2D* buffer = nullptr;
  ASSERT_EQ(g_dxgiSwapChain->GetBuffer(0, IID_ID3D11Texture2D, reinterpret_cast<void**>(&buffer)), S_OK);
  std::string error;
  EXPECT_TRUE(ReadProgramTexture(buffer, frame, &error)) << error;
  buffer->Release();
}

class ProgramFrameTest : public ::testing::Test {
 protected:
  void TearDown() override {
    ReleaseSceneContent();
    ReleaseDevice();
  }

  // Sets the client size, then the program's set-up steps.
  void SetUpProgram(int clientWidth, int clientHeight, int32_t chosenWidth, int32_t chosenHeight) {
    std::string error;
    ASSERT_TRUE(SizeProgramWindow(clientWidth, clientHeight, &error)) << error;
    g_ScreenWidth = chosenWidth;
    g_ScreenHeight = chosenHeight;
    ASSERT_EQ(SetUpDevice(), 0);
    ASSERT_TRUE(LoadSceneContent());
  }
};

// 16:9 at the chosen size: the model's picture everywhere, greeting included.
TEST_F(ProgramFrameTest, ChosenSizeEqualsModel) {
  SetUpProgram(1280, 720, 1280, 720);
  Rgba8Frame frame;
  ASSERT_NO_FATAL_FAILURE(DrawWindowFrame(1571, 1280, 720, 4000, &frame));
  ASSERT_EQ(frame.width, 1280);
  EXPECT_EQ(CountClearColour(frame), 0u);
  Rgba8Frame model = ModelFrameWithGpuTrig(SharedTrigProbe(), 1571, 1280, 720, 4000, 1280, 720);
  std::string first;
  EXPECT_EQ(CountMismatches(frame, model, 0, 1280, &first), 0u) << first;
}

// A client area of aspect 1.9 (1368 x 720) while the chosen resolution stays
// 1280 x 720: the quad ends at x = +-1.780482 / 1.9 in device coordinates,
// leaving a band of the clear colour of about 3 % of the width on each side;
// inside, the picture is the model's for those pixel centres.
TEST_F(ProgramFrameTest, WideClientAreaShowsClearColourBands) {
  const int width = 1368, height = 720;
  SetUpProgram(width, height, 1280, 720);
  Rgba8Frame frame;
  ASSERT_NO_FATAL_FAILURE(DrawWindowFrame(0, 1280, 720, 0, &frame));
  ASSERT_EQ(frame.width, width);
  ASSERT_EQ(frame.height, height);

  // Quad edges: (1 -+ 1.780482 / 1.9) / 2 * 1368 = 43.03 and 1324.97 pixels,
  // so the centres of columns 0..42 and 1325..1367 lie outside it.
  const int left = 43;
  const int right = 1324;
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      const bool band = x < left || x > right;
      ASSERT_EQ(IsClearColour(frame.at(x, y)), band) << "pixel (" << x << ", " << y << ")";
    }
  }
  Rgba8Frame model = ModelFrameWithGpuTrig(SharedTrigProbe(), 0, 1280, 720, 0, width, height);
  std::string first;
  EXPECT_EQ(CountMismatches(frame, model, left, right + 1, &first), 0u) << first;
}

}  // namespace
