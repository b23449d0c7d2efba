// Device set-up: the refresh-rate query, the client size that sizes the swap
// chain, depth buffer and viewport, release of a half-built device, the
// preconditions, and the window procedure.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <windows.h>
#include <d3d11.h>

#include "app.h"
#include "null_backend.h"
#include "scenario.h"

namespace {

using nullbackend::DisplayMode;

struct RefreshCase {
  const char* name;
  std::vector<DXGI_MODE_DESC> modes;
  // When false, client is ignored and the window keeps the client size the backend gives it.
  bool fixClient;
  RECT client;
  const char* refreshRate;  // as logged in the swap-chain description
};

std::ostream& operator<<(std::ostream& out, const RefreshCase& c) { return out << c.name; }

class RefreshRate : public testing::TestWithParam<RefreshCase> {};

// The answer IDYES chooses 1280 x 720. WM_CLOSE is the first message in the queue, so the program
// sets up its device and shuts down without drawing a frame.
TEST_P(RefreshRate, DescribesTheSwapChainWithTheLastMatchingMode) {
  const RefreshCase c = GetParam();
  const ScenarioResult r = RunScenario(
      [&] {
        nullbackend::QueueMessageBoxAnswer(IDYES);
        nullbackend::SetDisplayModes(c.modes);
        if (c.fixClient) nullbackend::SetClientRect(c.client);
        nullbackend::QueueWindowMessage(WM_CLOSE);
      },
      RunProgram);
  ASSERT_EQ(r.status, 0) << r.Text();
  const std::vector<std::string> device = r.Named("D3D11CreateDeviceAndSwapChain");
  // Stops the test before device[0] is read from an empty vector.
  ASSERT_EQ(device.size(), 1u);
  EXPECT_NE(device[0].find(c.refreshRate), std::string::npos) << device[0];
  // The usual DXGI pattern asks once for the number of modes and once for the modes themselves;
  // both calls are expected even when the list is empty.
  EXPECT_EQ(r.Count("GetDisplayModeList"), 2u);
}

// The rate is copied from the last mode whose width and height both equal the client size, and
// stays 0/1 without one. In LastMatchWins three modes fit, 60/1, 59940/1000 and 50/1, and 50/1 is
// taken although it is the slowest. 120000/2000 is kept as it is, not reduced to 60/1. For the
// offset rectangle the size is right minus left and bottom minus top: 1290 - 10 = 1280 and 740 -
// 20 = 720.
INSTANTIATE_TEST_SUITE_P(
    Modes, RefreshRate,
    testing::Values(
        RefreshCase{"NoMatchGivesZeroOverOne",
                    {DisplayMode(800, 600, 60, 1), DisplayMode(1920, 1080, 75, 1)},
                    false,
                    {},
                    "{{1280, 720, {0, 1}, 28, 0, 0}"},
        RefreshCase{"EmptyListGivesZeroOverOne", {}, false, {}, "{{1280, 720, {0, 1}, 28, 0, 0}"},
        RefreshCase{"LastMatchWins",
                    {DisplayMode(1280, 720, 60, 1), DisplayMode(1280, 720, 59940, 1000),
                     DisplayMode(1920, 1080, 144, 1), DisplayMode(1280, 720, 50, 1),
                     DisplayMode(1280, 1024, 85, 1)},
                    false,
                    {},
                    "{{1280, 720, {50, 1}, 28, 0, 0}"},
        RefreshCase{"TakenUnreduced",
                    {DisplayMode(1280, 720, 120000, 2000)},
                    false,
                    {},
                    "{{1280, 720, {120000, 2000}, 28, 0, 0}"},
        RefreshCase{"WidthAndHeightMustBothMatch",
                    {DisplayMode(1280, 800, 60, 1), DisplayMode(1024, 720, 60, 1)},
                    false,
                    {},
                    "{{1280, 720, {0, 1}, 28, 0, 0}"},
        RefreshCase{"ClientSizeNotChosenSize",
                    {DisplayMode(1280, 720, 60, 1), DisplayMode(1000, 600, 75, 1)},
                    true,
                    {0, 0, 1000, 600},
                    "{{1000, 600, {75, 1}, 28, 0, 0}"},
        RefreshCase{"ClientSizeFromAnOffsetRectangle",
                    {DisplayMode(1280, 720, 72, 1)},
                    true,
                    {10, 20, 1290, 740},
                    "{{1280, 720, {72, 1}, 28, 0, 0}"}),
    [](const testing::TestParamInfo<RefreshCase>& info) { return std::string(info.param.name); });

// The client area, 1900 x 1000, is made to differ from the chosen 1280 x 720, so each value
// checked below reveals which of the two sizes it came from.
TEST(SetUpDevice, SizesEverythingByTheClientAreaButKeepsTheChosenSizeForTheShader) {
  const ScenarioResult r = RunScenario(
      [] {
        nullbackend::QueueMessageBoxAnswer(IDYES);
        nullbackend::SetClientRect(RECT{0, 0, 1900, 1000});
        // One empty peek lets one frame run; the viewport and the frame constants are logged only
        // when a frame is drawn.
        nullbackend::QueueEmptyPeek();
        nullbackend::QueueWindowMessage(WM_CLOSE);
      },
      RunProgram);
  ASSERT_EQ(r.status, 0) << r.Text();
  EXPECT_NE(r.Named("D3D11CreateDeviceAndSwapChain")[0].find("{{1900, 1000, {0, 1}, 28"),
            std::string::npos);
  // Format 45 is the 24-bit depth, 8-bit stencil format and 0x40 the depth-stencil bind flag. The
  // depth buffer is Texture2D2 because the swap chain's back buffer is Texture2D1.
  EXPECT_EQ(r.Named("CreateTexture2D")[0],
            "CreateTexture2D({1900, 1000, 1, 1, 45, {1, 0}, 0, 0x40, 0x0, 0x0}, null) -> 0x0 "
            "Texture2D2");
  EXPECT_EQ(r.Named("RSSetViewports")[0], "RSSetViewports(1, [{0, 0, 1900, 1000, 0, 1}])");
  // The upload holds time, width, height and count in that order, so entries 1 and 2 are the
  // chosen size.
  const std::vector<int> constants = UploadedInts(r.calls[r.Find("UpdateSubresource(Buffer6,")]);
  EXPECT_EQ(constants[1], 1280);
  EXPECT_EQ(constants[2], 720);
  // The projection follows the client aspect 1.9: W = 2.41421342 / 1.9.
  const std::vector<float> projection =
      UploadedFloats(r.calls[r.Find("UpdateSubresource(Buffer3,")]);
  // Elements 0 and 5 are the x and y scales on the diagonal. Only x is divided by the aspect,
  // giving about 1.2706, so a wider client area shows more at the sides and the same height.
  EXPECT_FLOAT_EQ(projection[0], 2.41421342f / 1.9f);
  EXPECT_FLOAT_EQ(projection[5], 2.41421342f);
}

// Sets up the window and a device that fails at the given call, then
// releases the device twice.
ScenarioResult HalfBuiltDevice(const char* failingCall) {
  return RunScenario([&] { nullbackend::FailCall(failingCall, E_OUTOFMEMORY); },
                     [] {
                       // No prompt runs in this scenario, so the chosen size is set by hand before
                       // the window is created.
                       g_ScreenWidth = 1280;
                       g_ScreenHeight = 720;
                       // Each way to go wrong has its own status: 10 for the window, 11 if
                       // SetUpDevice does not return -1, and 12 if a global is still set after the
                       // releases.
                       if (CreateAppWindow(nullptr, SW_SHOW) != 0) return 10;
                       if (SetUpDevice() != -1) return 11;
                       ReleaseDevice();
                       // The second call must find null pointers and do nothing; a pointer left
                       // set would add Release lines to the log.
                       ReleaseDevice();
                       return g_d3dDevice || g_d3dDeviceContext || g_dxgiSwapChain ||
                                      g_d3dBackBufferView || g_d3dDepthTexture
                                  ? 12
                                  : 0;
                     });
}

TEST(ReleaseDevice, ReleasesOnlyWhatExistsAndOnlyOnce) {
  const ScenarioResult r = HalfBuiltDevice("CreateTexture2D");
  ASSERT_EQ(r.status, 0) << r.Text();
  const int after = r.Find("CreateTexture2D(");
  ASSERT_GE(after, 0);
  // Compares everything after the failing call to the end of the log. Five releases for two
  // ReleaseDevice calls show that the second added none, and the depth view and the state objects
  // are absent because they were never created.
  EXPECT_EQ(std::vector<std::string>(r.calls.begin() + after + 1, r.calls.end()),
            (std::vector<std::string>{"Release(RenderTargetView1) -> 0", "Release(SwapChain1) -> 0",
                                      "Release(Texture2D1) -> 0", "Release(Context1) -> 0",
                                      "Release(Device1) -> 0"}));
  // Covers the objects of the refresh-rate query as well, since they were created in the same run.
  EXPECT_TRUE(r.live.empty());
}

TEST(ReleaseDevice, AfterAFailedDeviceCallThereIsNothingToRelease) {
  const ScenarioResult r = HalfBuiltDevice("D3D11CreateDeviceAndSwapChain");
  ASSERT_EQ(r.status, 0) << r.Text();
  // A failed device creation is not tried again with other arguments.
  EXPECT_EQ(r.Count("D3D11CreateDeviceAndSwapChain"), 1u);
  EXPECT_EQ(r.Count("Release"), 3u);  // only the refresh-rate query's own objects
  EXPECT_TRUE(r.live.empty());
}

// EXPECT_DEATH runs its statement in a child process, so the globals of the test process stay null
// for the later checks. The expected text is a pattern searched for in the child's error output,
// and it includes the source path, so moving one of those files means changing it here.
TEST(Preconditions, AreAssertionsNamingTheirGlobal) {
  EXPECT_DEATH(SetUpDevice(), "Assertion failed: g_WindowHandle != 0, file src/main/device.cpp");
  EXPECT_DEATH(LoadSceneContent(),
               "Assertion failed: g_d3dDevice, file src/main/scene_content.cpp");
  EXPECT_DEATH(DrawFrame(), "Assertion failed: g_d3dDevice, file src/main/frame_drawing.cpp");
  EXPECT_DEATH(
      {
        g_d3dDevice = reinterpret_cast<ID3D11Device*>(static_cast<uintptr_t>(16));
        DrawFrame();
      },
      "Assertion failed: g_d3dDeviceContext, file src/main/frame_drawing.cpp");
}

TEST(MainWindowProc, PaintsNothingPostsQuitOnDestroyAndPassesTheRestOn) {
  // This test runs in the test process itself, not through RunScenario, so it has to clear the
  // call log first.
  nullbackend::Reset();
  HWND window = reinterpret_cast<HWND>(static_cast<uintptr_t>(0x5150));
  EXPECT_EQ(MainWindowProc(window, WM_PAINT, 1, 2), 0);
  EXPECT_EQ(MainWindowProc(window, WM_DESTROY, 0, 0), 0);
  // The size is packed as height << 16 | width: 0x02d0 is 720 and 0x0500 is 1280. The message goes
  // straight to the default handling.
  EXPECT_EQ(MainWindowProc(window, WM_SIZE, 0, 0x02d00500), 0);
  EXPECT_EQ(MainWindowProc(window, WM_KEYDOWN, VK_SPACE, 0x390001), 0);
  EXPECT_EQ(MainWindowProc(window, WM_CLOSE, 0, 0), 0);
  // WM_PAINT and WM_DESTROY never reach DefWindowProcA, and only WM_DESTROY posts the quit
  // message. The other three arrive there with their parameters unchanged.
  EXPECT_EQ(nullbackend::Calls(), (std::vector<std::string>{
                                      "BeginPaint(0x5150) -> 0x30001",
                                      "EndPaint(0x5150, paint of BeginPaint) -> 1",
                                      "PostQuitMessage(0)",
                                      "DefWindowProcA(0x5150, 0x5, 0x0, 0x2d00500) -> 0",
                                      "DefWindowProcA(0x5150, 0x100, 0x20, 0x390001) -> 0",
                                      "DefWindowProcA(0x5150, 0x10, 0x0, 0x0) -> 0",
                                  }));
}

}  // namespace
