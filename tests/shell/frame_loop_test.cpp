// The frame loop: draining messages, the space bar, closing, the frame clock
// and what is uploaded and drawn every frame.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <windows.h>

#include "null_backend.h"
#include "scenario.h"

namespace {

// The log from the given position to its end. The index must not be negative, so each caller first
// asserts that its Find succeeded.
std::vector<std::string> From(const ScenarioResult& r, int index) {
  return std::vector<std::string>(r.calls.begin() + index, r.calls.end());
}

// In the state, bit 0x8000 means that the key is down now and bit 0x0001 that it was pressed since
// the previous query.
struct SpaceCase {
  const char* name;
  SHORT state;  // what GetAsyncKeyState reports once the space bar is seen
  // The number of frames drawn with the key up before the state above is reported.
  int framesBefore;
};

std::ostream& operator<<(std::ostream& out, const SpaceCase& c) { return out << c.name; }

class SpaceBar : public testing::TestWithParam<SpaceCase> {};

TEST_P(SpaceBar, EndsAtOnceWithMinusOneAndReleasesNothing) {
  const SpaceCase c = GetParam();
  const ScenarioResult r = RunScenario(
      [&] {
        // The loop reads the key once a frame, so each queued 0 lets one frame through.
        for (int i = 0; i < c.framesBefore; ++i) nullbackend::QueueKeyState(VK_SPACE, 0);
        nullbackend::QueueKeyState(VK_SPACE, c.state);
        // A pending paint message is handled before the key is read.
        nullbackend::QueueWindowMessage(WM_PAINT);
      },
      RunProgram);
  ASSERT_TRUE(r.exited);
  // The program ends with -1, of which a process exit status keeps only the low eight bits: 255.
  EXPECT_EQ(r.status, 255);
  // The frame in which the key is seen is never presented.
  EXPECT_EQ(static_cast<int>(r.Count("Present")), c.framesBefore);
  // The key read is the very last call: no clock, no upload, no release.
  char last[64];
  // The state is a signed 16-bit value. Without the step through uint16_t, 0x8000 would be
  // sign-extended and printed as 0xffff8000.
  std::snprintf(last, sizeof last, "GetAsyncKeyState(0x20) -> 0x%x",
                static_cast<unsigned>(static_cast<uint16_t>(c.state)));
  EXPECT_EQ(r.calls.back(), last) << r.Text();
  // The search for releases starts at the thread's creation, because set-up before it releases the
  // objects of its own refresh-rate query.
  const int thread = r.Find("CreateThread(");
  ASSERT_GE(thread, 0);
  for (const std::string& line : From(r, thread)) {
    // rfind with position 0 can match only at the start of the line, so this is a prefix test.
    EXPECT_NE(line.rfind("Release(", 0), 0u) << line;
  }
  EXPECT_LT(r.Find("EndPaint("), r.Find("GetAsyncKeyState("));
}

// The second case has only the low bit set: a tap between two queries ends the program even if the
// key is up again when it is read.
INSTANTIATE_TEST_SUITE_P(States, SpaceBar,
                         testing::Values(SpaceCase{"DownBeforeFirstFrame", SHORT(0x8000), 0},
                                         SpaceCase{"PressedSinceLastQuery", 0x0001, 0},
                                         SpaceCase{"DownAfterTwoFrames", SHORT(0x8000), 2},
                                         SpaceCase{"DownAndPressed", SHORT(0x8001), 3}),
                         [](const testing::TestParamInfo<SpaceCase>& info) {
                           return std::string(info.param.name);
                         });

// Two empty peeks give two frames. From the close message on, the whole rest of the log is
// compared, which also shows that no key read, clock reading or drawing happens after it.
TEST(FrameLoop, CloseReleasesContentThenDeviceAndReturnsZero) {
  const ScenarioResult r = RunScenario(
      [] {
        nullbackend::QueueEmptyPeek();
        nullbackend::QueueEmptyPeek();
        nullbackend::QueueWindowMessage(WM_CLOSE);
      },
      RunProgram);
  ASSERT_TRUE(r.exited);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.Count("Present"), 2u);

  // Closing: default handling destroys the window, WM_DESTROY posts quit 0.
  const int close = r.Find("PeekMessageA(null, 0x0, 0x0, 0x1) -> 1 {0x20001, 0x10,");
  ASSERT_GE(close, 0) << r.Text();
  // 0x10 is WM_CLOSE and 0x12 is WM_QUIT. Among the content, buffers 3 to 6 are the constant
  // buffers, Buffer2 holds the indices and Buffer1 the vertices, so they are not released in the
  // order of their numbers.
  const std::vector<std::string> expected = {
      "PeekMessageA(null, 0x0, 0x0, 0x1) -> 1 {0x20001, 0x10, 0x0, 0x0}",
      "TranslateMessage(0x10) -> 0",
      "DispatchMessageA(0x20001, 0x10)",
      "DefWindowProcA(0x20001, 0x10, 0x0, 0x0) -> 0",
      "PostQuitMessage(0)",
      "PeekMessageA(null, 0x0, 0x0, 0x1) -> 1 {null, 0x12, 0x0, 0x0}",
      "TranslateMessage(0x12) -> 0",
      "DispatchMessageA(null, 0x12)",
      // Content, in its order (frame constants with the constant buffers) ...
      "Release(Buffer3) -> 0",
      "Release(Buffer4) -> 0",
      "Release(Buffer5) -> 0",
      "Release(Buffer6) -> 0",
      "Release(Buffer2) -> 0",
      "Release(Buffer1) -> 0",
      "Release(InputLayout1) -> 0",
      "Release(VertexShader1) -> 0",
      "Release(PixelShader1) -> 0",
      // ... then the device's.
      "Release(DepthStencilView1) -> 0",
      "Release(RenderTargetView1) -> 0",
      "Release(Texture2D2) -> 0",
      "Release(DepthStencilState1) -> 0",
      "Release(RasterizerState1) -> 0",
      "Release(SwapChain1) -> 0",
      "Release(Texture2D1) -> 0",  // the back buffer goes with its swap chain
      "Release(Context1) -> 0",
      "Release(Device1) -> 0",
  };
  EXPECT_EQ(From(r, close), expected);
  // Nothing the program created may outlive a normal close, unlike the exit by the space bar.
  EXPECT_TRUE(r.live.empty());
}

TEST(FrameLoop, ReturnsTheQuitMessagesCode) {
  const ScenarioResult r = RunScenario(
      [] {
        nullbackend::QueueEmptyPeek();
        // The quit message is queued directly with code 7, so the result cannot be confused with
        // the 0 that closing the window posts.
        nullbackend::QueueThreadMessage(WM_QUIT, 7);
      },
      RunProgram);
  EXPECT_EQ(r.status, 7);
  // The one frame comes from the empty peek; none is drawn once the quit message has been taken.
  EXPECT_EQ(r.Count("Present"), 1u);
  // WM_QUIT is translated and dispatched like any message, then ends the loop.
  EXPECT_EQ(r.Named("DispatchMessageA").back(), "DispatchMessageA(null, 0x12)");
  EXPECT_TRUE(r.live.empty());
}

// The first empty peek completes one frame. The three messages after it must all be handled in the
// second round before the key is read and the next frame begins.
TEST(FrameLoop, DrainsEveryMessageBeforeTheNextFrame) {
  const ScenarioResult r = RunScenario(
      [] {
        nullbackend::QueueEmptyPeek();
        nullbackend::QueueWindowMessage(WM_PAINT);
        nullbackend::QueueWindowMessage(WM_USER, 5, 6);
        // This message carries the space key but must not end the program: no key state is queued,
        // so GetAsyncKeyState reports 0 and the loop goes on.
        nullbackend::QueueWindowMessage(WM_KEYDOWN, VK_SPACE, 0x390001);
        nullbackend::QueueEmptyPeek();
        nullbackend::QueueWindowMessage(WM_CLOSE);
      },
      RunProgram);
  ASSERT_EQ(r.status, 0) << r.Text();
  // 0xf is WM_PAINT, the first message after frame one, so this position marks the start of the
  // second round.
  const int secondFrame = r.Find("PeekMessageA(null, 0x0, 0x0, 0x1) -> 1 {0x20001, 0xf,");
  ASSERT_GE(secondFrame, 0) << r.Text();
  const std::vector<std::string> expected = {
      "PeekMessageA(null, 0x0, 0x0, 0x1) -> 1 {0x20001, 0xf, 0x0, 0x0}",
      "TranslateMessage(0xf) -> 0",
      "DispatchMessageA(0x20001, 0xf)",
      "BeginPaint(0x20001) -> 0x30001",
      "EndPaint(0x20001, paint of BeginPaint) -> 1",
      "PeekMessageA(null, 0x0, 0x0, 0x1) -> 1 {0x20001, 0x400, 0x5, 0x6}",
      "TranslateMessage(0x400) -> 0",
      "DispatchMessageA(0x20001, 0x400)",
      "DefWindowProcA(0x20001, 0x400, 0x5, 0x6) -> 0",
      // Keys go to the default handling only; the space bar is read elsewhere.
      "PeekMessageA(null, 0x0, 0x0, 0x1) -> 1 {0x20001, 0x100, 0x20, 0x390001}",
      "TranslateMessage(0x100) -> 0",
      "DispatchMessageA(0x20001, 0x100)",
      "DefWindowProcA(0x20001, 0x100, 0x20, 0x390001) -> 0",
      "PeekMessageA(null, 0x0, 0x0, 0x1) -> 0",
      "GetAsyncKeyState(0x20) -> 0x0",
  };
  const std::vector<std::string> actual = From(r, secondFrame);
  // Guards the range below, which would otherwise run past the end of a shorter log.
  ASSERT_GE(actual.size(), expected.size());
  // Only the start of the round is compared; the drawing and the shutdown after it have tests of
  // their own.
  EXPECT_EQ(std::vector<std::string>(actual.begin(), actual.begin() + expected.size()), expected);
  EXPECT_EQ(r.Count("Present"), 2u);
}

// The frame constants of each frame: time from the loop's start in
// hundredths, the chosen size, and milliseconds since the prompt's answer.
struct ClockCase {
  const char* name;
  std::vector<uint32_t> readings;        // prompt answer, loop entry, then one per frame
  std::vector<std::vector<int>> frames;  // time, sizex, sizey, count
};

std::ostream& operator<<(std::ostream& out, const ClockCase& c) { return out << c.name; }

class FrameClock : public testing::TestWithParam<ClockCase> {};

// Feeds the clock a fixed series of readings and compares every upload of the frame constants. A
// case needs two more readings than frames: one for the prompt's answer and one for entering the
// loop.
TEST_P(FrameClock, UploadsEachFramesConstants) {
  const ClockCase c = GetParam();
  const ScenarioResult r = RunScenario(
      [&] {
        // IDNO chooses 1920 x 1080, the size expected in each row.
        nullbackend::QueueMessageBoxAnswer(IDNO);
        for (uint32_t reading : c.readings) nullbackend::QueueTime(reading);
        for (size_t i = 0; i < c.frames.size(); ++i) nullbackend::QueueEmptyPeek();
        nullbackend::QueueWindowMessage(WM_CLOSE);
      },
      RunProgram);
  ASSERT_EQ(r.status, 0) << r.Text();
  // Proves that the clock is read exactly once at each of these points; a further reading would
  // shift the later values.
  ASSERT_EQ(r.Count("timeGetTime"), c.readings.size());
  std::vector<std::vector<int>> uploaded;
  for (const std::string& line : r.Named("UpdateSubresource")) {
    // Skips the uploads of the matrices; only Buffer6 holds the frame constants.
    if (line.rfind("UpdateSubresource(Buffer6, 0, null, [", 0) != 0) continue;
    EXPECT_NE(line.find("], 4, 4)"), std::string::npos) << line;
    uploaded.push_back(UploadedInts(line));
  }
  EXPECT_EQ(uploaded, c.frames);
}

// The time sums the steps since loop entry and drops the fraction after dividing by 10. In Steps,
// 6143 - 6000 is 143 ms, which gives 14, while the count is 6143 - 5000 = 1143. In Wrap, the
// counter passes 2^32 = 4294967296: 96 ms before it and 104 after make 200 ms, so the time is 20,
// and unsigned subtraction gives the count 296 + 104 = 400. In CountSign, 2147483700 - 2^32 =
// -2147483596.
INSTANTIATE_TEST_SUITE_P(
    Readings, FrameClock,
    testing::Values(
        // 16 ms adds exactly 16; 127 ms adds 127.00000762939453; time truncates.
        ClockCase{"Steps",
                  {5000, 6000, 6016, 6143, 7143, 7150},
                  {{1, 1920, 1080, 1016},
                   {14, 1920, 1080, 1143},
                   {114, 1920, 1080, 2143},
                   {115, 1920, 1080, 2150}}},
        // The first frame's time covers only loop entry to first frame; its
        // count covers the whole set-up after the prompt.
        ClockCase{"FirstFrame", {100, 4100, 4109}, {{0, 1920, 1080, 4009}}},
        // A wrap of the millisecond counter between readings.
        ClockCase{"Wrap",
                  {4294967000u, 4294967200u, 104, 114},
                  {{20, 1920, 1080, 400}, {21, 1920, 1080, 410}}},
        // count is taken as a signed value once it passes 2^31.
        ClockCase{"CountSign", {0, 2147483000u, 2147483700u}, {{70, 1920, 1080, -2147483596}}}),
    [](const testing::TestParamInfo<ClockCase>& info) { return std::string(info.param.name); });

TEST(FrameLoop, EachFrameUploadsCameraAndDrawsThePipelineInOrder) {
  const ScenarioResult r = RunScenario(
      [] {
        nullbackend::QueueMessageBoxAnswer(IDYES);
        nullbackend::QueueEmptyPeek();
        nullbackend::QueueEmptyPeek();
        nullbackend::QueueWindowMessage(WM_CLOSE);
      },
      RunProgram);
  ASSERT_EQ(r.status, 0) << r.Text();
  ASSERT_EQ(r.Count("Present"), 2u);
  int at = 0;
  // Each frame logs its constants, the view matrix and the world matrix on consecutive lines,
  // followed directly by the drawing calls. Fixed offsets from the first of them therefore also
  // check that nothing comes in between.
  for (int frame = 0; frame < 2; ++frame) {
    at = r.Find("UpdateSubresource(Buffer6,", at);
    ASSERT_GE(at, 0);
    const std::vector<float> view = UploadedFloats(r.calls[at + 1]);
    const std::vector<float> world = UploadedFloats(r.calls[at + 2]);
    EXPECT_EQ(r.calls[at + 1].rfind("UpdateSubresource(Buffer4, 0, null, [", 0), 0u);
    EXPECT_EQ(r.calls[at + 2].rfind("UpdateSubresource(Buffer5, 0, null, [", 0), 0u);
    // The matrices are uploaded with both pitches 0, whereas the frame constants use 4 and 4.
    EXPECT_NE(r.calls[at + 1].find("], 0, 0)"), std::string::npos);
    EXPECT_NE(r.calls[at + 2].find("], 0, 0)"), std::string::npos);
    // Exactly these values, bit for bit.
    EXPECT_EQ(view, (std::vector<float>{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 3.4f, 1}));
    // The world matrix is the identity. The view matrix differs from it only in its last row,
    // which moves the scene 3.4 units along z.
    EXPECT_EQ(world, (std::vector<float>{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}));

    // The whole pipeline state is bound again in each frame. The index format 57 is 16-bit
    // unsigned and topology 4 is a triangle list, so the 6 indices draw two triangles. The last
    // entry is the peek that opens the next round: empty after the first frame, the close message
    // after the second.
    const std::vector<std::string> draw = {
        "ClearRenderTargetView(RenderTargetView1, {0.392156899, 0.58431375, 0.929411829, 1})",
        "ClearDepthStencilView(DepthStencilView1, 0x3, 1, 0)",
        "IASetVertexBuffers(0, 1, [Buffer1], [24], [0])",
        "IASetInputLayout(InputLayout1)",
        "IASetIndexBuffer(Buffer2, 57, 0)",
        "IASetPrimitiveTopology(4)",
        "VSSetShader(VertexShader1, null, 0)",
        "VSSetConstantBuffers(0, 3, [Buffer3, Buffer4, Buffer5])",
        "RSSetState(RasterizerState1)",
        "RSSetViewports(1, [{0, 0, 1280, 720, 0, 1}])",
        "PSSetShader(PixelShader1, null, 0)",
        "OMSetRenderTargets(1, [RenderTargetView1], DepthStencilView1)",
        "OMSetDepthStencilState(DepthStencilState1, 1)",
        "DrawIndexed(6, 0, 0)",
        "Present(SwapChain1, 1, 0x0) -> 0x0",
        "PeekMessageA(null, 0x0, 0x0, 0x1) -> " + std::string(frame == 0 ? "0" : "1"),
    };
    for (size_t i = 0; i < draw.size(); ++i) {
      // Compares only as many characters as expected, because the final peek line goes on with the
      // message it returned.
      EXPECT_EQ(r.calls[at + 3 + i].substr(0, draw[i].size()), draw[i]) << "frame " << frame;
    }
    // Moves past this frame's uploads, so that the next search finds the following frame and not
    // the same line again.
    at += 3;
  }
  // The pixel stage's constants are bound once, at load, never per frame.
  EXPECT_EQ(r.Count("PSSetConstantBuffers"), 1u);
}

// Only the first Present fails, with 0x887a0005 (DXGI_ERROR_DEVICE_REMOVED); the second succeeds.
// The loop neither stops nor rebuilds the device.
TEST(FrameLoop, AFailedPresentChangesNothing) {
  const ScenarioResult r = RunScenario(
      [] {
        nullbackend::FailCall("Present", DXGI_ERROR_DEVICE_REMOVED);
        nullbackend::QueueEmptyPeek();
        nullbackend::QueueEmptyPeek();
        nullbackend::QueueWindowMessage(WM_CLOSE);
      },
      RunProgram);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.Named("Present"),
            (std::vector<std::string>{"Present(SwapChain1, 1, 0x0) -> 0x887a0005",
                                      "Present(SwapChain1, 1, 0x0) -> 0x0"}));
  // The single box is the prompt at the start, so the failure is not reported to the user.
  EXPECT_EQ(r.Count("MessageBoxA"), 1u);
}

}  // namespace
