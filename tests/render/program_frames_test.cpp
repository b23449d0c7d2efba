// The program's own device set-up, scene content and frame drawing
// (SetUpDevice, LoadSceneContent, UpdateTransforms, DrawFrame of brimora_app)
// on the SDL window backend and the Vulkan layer, read back from the swap
// chain's buffer and compared with the C++ model. The window is created
// hidden; without a display SDL's offscreen video driver stands in and the
// swap chain renders without showing.
#include <gtest/gtest.h>

#include <SDL2/SDL.h>

#include <cmath>
#include <cstdlib>
#include <cstring>

#include "app.h"
#include "model_compare.h"
#include "offscreen_scene.h"

extern "C" SDL_Window* BrimoraSdlWindowFromHwnd(HWND hWnd);

namespace {

// The frame loop's upload and the two per-frame calls, then a copy of the
// swap chain's buffer.
bool DrawProgramFrame(int32_t time, int32_t sizex, int32_t sizey, int32_t count, Rgba8Frame* frame) {
  const int32_t constants[4] = {time, sizex, sizey, count};
  g_d3dDeviceContext->UpdateSubresource(g_d3dFrameConstantBuffer, 0, nullptr, constants, 4, 4);
  UpdateTransforms();
  if (FAILED(DrawFrame())) return false;

  ID3D11Texture2D* buffer = nullptr;
  if (FAILED(g_dxgiSwapChain->GetBuffer(0, IID_ID3D11Texture2D, reinterpret_cast<void**>(&buffer)))) return false;
  D3D11_TEXTURE2D_DESC desc;
  buffer->GetDesc(&desc);
  desc.BindFlags = 0;
  desc.Usage = D3D11_USAGE_STAGING;
  desc.CPUAccessFlags = D3D11_CPU_ACCESS_READ;
  ID3D11Texture2D* staging = nullptr;
  bool ok = SUCCEEDED(g_d3dDevice->CreateTexture2D(&desc, nullptr, &staging));
  D3D11_MAPPED_SUBRESOURCE mapped{};
  if (ok) {
    g_d3dDeviceContext->CopyResource(staging, buffer);
    ok = SUCCEEDED(g_d3dDeviceContext->Map(staging, 0, D3D11_MAP_READ, 0, &mapped));
  }
  if (ok) {
    frame->width = int(desc.Width);
    frame->height = int(desc.Height);
    frame->pixels.resize(size_t(desc.Width) * desc.Height * 4);
    for (UINT y = 0; y < desc.Height; ++y) {
      std::memcpy(&frame->pixels[size_t(y) * desc.Width * 4],
                  static_cast<const uint8_t*>(mapped.pData) + size_t(y) * mapped.RowPitch, desc.Width * 4);
    }
    g_d3dDeviceContext->Unmap(staging, 0);
  }
  if (staging != nullptr) staging->Release();
  buffer->Release();
  return ok;
}

class ProgramFrameTest : public ::testing::Test {
 protected:
  // One window per process (the window class is registered once); each test
  // gives it the client size it needs before the device is set up.
  static void SetUpTestSuite() {
    g_ScreenWidth = 1280;
    g_ScreenHeight = 720;
    windowMade_ = CreateAppWindow(nullptr, SW_HIDE) == 0;
  }

  void SetUp() override {
    ASSERT_TRUE(windowMade_) << "CreateAppWindow failed";
    std::string error;
    ASSERT_TRUE(probe_.Start(16, 16, &error)) << error;
  }

  void TearDown() override {
    ReleaseSceneContent();
    ReleaseDevice();
  }

  // Sets the client size, then the program's set-up steps.
  void SetUpProgram(int clientWidth, int clientHeight, int32_t chosenWidth, int32_t chosenHeight) {
    g_ScreenWidth = chosenWidth;
    g_ScreenHeight = chosenHeight;
    SDL_Window* window = BrimoraSdlWindowFromHwnd(g_WindowHandle);
    ASSERT_NE(window, nullptr);
    SDL_SetWindowSize(window, clientWidth, clientHeight);
    RECT client{};
    ASSERT_TRUE(GetClientRect(g_WindowHandle, &client));
    ASSERT_EQ(client.right - client.left, clientWidth);
    ASSERT_EQ(client.bottom - client.top, clientHeight);
    ASSERT_EQ(SetUpDevice(), 0);
    ASSERT_TRUE(LoadSceneContent());
  }

  static bool windowMade_;
  OffscreenScene probe_;  // evaluates the GPU's sin and cos for the model
};
bool ProgramFrameTest::windowMade_ = false;

// 16:9 at the chosen size: the model's picture everywhere, greeting included.
TEST_F(ProgramFrameTest, ChosenSizeEqualsModel) {
  SetUpProgram(1280, 720, 1280, 720);
  Rgba8Frame frame;
  ASSERT_TRUE(DrawProgramFrame(1571, 1280, 720, 4000, &frame));
  ASSERT_EQ(frame.width, 1280);
  EXPECT_EQ(CountClearColour(frame), 0u);
  Rgba8Frame model = ModelFrameWithGpuTrig(probe_, 1571, 1280, 720, 4000, 1280, 720);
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
  ASSERT_TRUE(DrawProgramFrame(0, 1280, 720, 0, &frame));
  ASSERT_EQ(frame.width, width);
  ASSERT_EQ(frame.height, height);

  // Quad edges: (1 -+ 1.780482 / 1.9) / 2 * 1368 = 43.03 and 1324.97 pixels,
  // so the centres of columns 0..42 and 1325..1367 lie outside it.
  const double edge = (1.0 - 1.780482 / 1.9) / 2.0 * width;
  const int left = static_cast<int>(std::ceil(edge - 0.5));
  const int right = static_cast<int>(std::floor(width - edge - 0.5));
  ASSERT_EQ(left, 43);
  ASSERT_EQ(right, 1324);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      const bool band = x < left || x > right;
      ASSERT_EQ(IsClearColour(frame.at(x, y)), band) << "pixel (" << x << ", " << y << ")";
    }
  }
  Rgba8Frame model = ModelFrameWithGpuTrig(probe_, 0, 1280, 720, 0, width, height);
  std::string first;
  EXPECT_EQ(CountMismatches(frame, model, left, right + 1, &first), 0u) << first;
}

}  // namespace

int main(int argc, char** argv) {
  // With no display, SDL's offscreen video driver gives the hidden window.
  if (std::getenv("DISPLAY") == nullptr && std::getenv("WAYLAND_DISPLAY") == nullptr) {
    setenv("SDL_VIDEODRIVER", "offscreen", 0);
  }
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
