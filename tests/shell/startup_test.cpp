// Start-up: the prompt, the order of the steps with their arguments, and each
// failure giving exactly one box and status -1 with no later step attempted.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include <windows.h>
#include <d3d11.h>
#include <dxgi.h>

#include "app.h"
#include "audio_thread.h"
#include "null_backend.h"
#include "scenario.h"
#include "shader_sources.h"

namespace {

using nullbackend::Fnv1a;
using nullbackend::PointerText;

// Checks the program's start-up from the outside. Each test hands RunScenario a setup that scripts
// the null backend (answers, messages, failing calls) and then reads the log of calls that the
// finished child process left behind. The expected strings must therefore match the backend's log
// text character for character. A scenario that gets as far as the message loop needs a queued
// WM_CLOSE to end it, while a failing one ends at its error box. The failures are rows of one
// table, and the steps that tolerate a failure have tests of their own.
const char kPrompt[] =
    "MessageBoxA(null, \"1280x720=Yes\\n1920x1080=No\", \"Guru Meditation\", 0x4)";

// Gives lowercase hex without leading zeros, the form the hashes have in the log. The cast makes
// the argument fit %llx on platforms where uint64_t is unsigned long. "0x", sixteen digits and the
// terminator need 19 of the 32 bytes.
std::string Hex64(uint64_t value) {
  char text[32];
  std::snprintf(text, sizeof text, "0x%llx", static_cast<unsigned long long>(value));
  return text;
}

// Answers Yes, lets one frame be drawn, then closes the window.
void YesOneFrameThenClose() {
  // Yes fixes the prompt's result at 6 and the resolution at 1280 x 720, on which the expected
  // numbers below depend.
  nullbackend::QueueMessageBoxAnswer(IDYES);
  // The loop finds no message once and draws a frame. Without this entry the close would be the
  // first thing it sees.
  nullbackend::QueueEmptyPeek();
  nullbackend::QueueWindowMessage(WM_CLOSE);
}

// Compares the start of the log with a complete list, so an added, dropped or reordered call shows
// up as well as a changed argument.
TEST(StartUp, RunsEveryStepInOrderWithItsArguments) {
  const ScenarioResult r = RunScenario(YesOneFrameThenClose, RunProgram);
  ASSERT_TRUE(r.exited);
  EXPECT_EQ(r.status, 0);

  // The log holds a source text as its length and hash. Both are worked out here from the same
  // global the program compiles, so editing the shader text does not break the expectation.
  const std::string vertexSource =
      std::to_string(std::strlen(g_VertexShaderSource)) +
      " bytes fnv=" + Hex64(Fnv1a(g_VertexShaderSource, std::strlen(g_VertexShaderSource)));
  const std::string pixelSource =
      std::to_string(std::strlen(g_PixelShaderSource)) +
      " bytes fnv=" + Hex64(Fnv1a(g_PixelShaderSource, std::strlen(g_PixelShaderSource)));

  // Handles and numbered objects repeat from run to run because every scenario starts from a reset
  // backend. One more creation of a kind shifts the later numbers of that kind. Some values follow
  // from earlier lines: the adjusted rectangle {-8, -31, 1288, 728} gives the window size 1288 + 8
  // = 1296 by 728 + 31 = 759. The fake byte code is target, colon and entry name, so its length is
  // 7 + 18 = 25 for the vertex program and 7 + 17 = 24 for the pixel program.
  const std::vector<std::string> expected = {
      std::string(kPrompt) + " -> 6",
      "timeGetTime() -> 1000",
      "IsProcessorFeaturePresent(6) -> 1",
      "IsProcessorFeaturePresent(10) -> 1",
      // Window: cursor before icon; icon 103 of the module, which has none.
      "LoadCursorA(null, #32512) -> 0x10011",
      "LoadIconA(0x400000, #103) -> null",
      "RegisterClassExA({" + std::to_string(sizeof(WNDCLASSEXA)) + ", 0x3, " +
          PointerText(reinterpret_cast<const void*>(&MainWindowProc)) +
          ", 0, 0, 0x400000, null, 0x10011, 0x6, null, \"DirectXWindowClass\", null}) -> 0xc001",
      "AdjustWindowRect({0, 0, 1280, 720}, 0xcf0000, 0) -> {-8, -31, 1288, 728}",
      "CreateWindowExA(0x0, \"DirectXWindowClass\", \"Brimora\", 0xcf0000, -2147483648, "
      "-2147483648, 1296, 759, null, null, 0x400000, null) -> 0x20001",
      "ShowWindow(0x20001, 10) -> 0",
      "UpdateWindow(0x20001) -> 1",
      // Device: client size, refresh-rate query, device with four levels.
      "GetClientRect(0x20001) -> {0, 0, 1280, 720}",
      "CreateDXGIFactory(IID_IDXGIFactory) -> 0x0 Factory1",
      "EnumAdapters(Factory1, 0) -> 0x0 Adapter1",
      "EnumOutputs(Adapter1, 0) -> 0x0 Output1",
      "GetDisplayModeList(Output1, 87, 0x1, 0, null) -> 0x0 count=2",
      "GetDisplayModeList(Output1, 87, 0x1, 2, array) -> 0x0 count=2",
      "Release(Output1) -> 0",
      "Release(Adapter1) -> 0",
      "Release(Factory1) -> 0",
      "D3D11CreateDeviceAndSwapChain(null, 1, null, 0x0, [0xb100, 0xb000, 0xa100, 0xa000], 4, 7, "
      "{{1280, 720, {60, 1}, 28, 0, 0}, {1, 0}, 0x20, 1, 0x20001, 1, 0, 0x0}, swapchain, device, "
      "level, context) -> 0x0 SwapChain1 Device1 Context1",
      "GetBuffer(SwapChain1, 0, IID_ID3D11Texture2D) -> 0x0 Texture2D1",
      "CreateRenderTargetView(Texture2D1, null) -> 0x0 RenderTargetView1",
      "Release(Texture2D1) -> 1",
      "CreateTexture2D({1280, 720, 1, 1, 45, {1, 0}, 0, 0x40, 0x0, 0x0}, null) -> 0x0 Texture2D2",
      "CreateDepthStencilView(Texture2D2, null) -> 0x0 DepthStencilView1",
      "CreateDepthStencilState({1, 1, 2, 0, 0x0, 0x0, {0, 0, 0, 0}, {0, 0, 0, 0}}) -> 0x0 "
      "DepthStencilState1",
      "CreateRasterizerState({3, 3, 0, 0, 0, 0, 1, 0, 0, 0}) -> 0x0 RasterizerState1",
      // Content: quad buffers with their data, three transform buffers, the
      // 16-byte frame constants bound to pixel slot 0, the two programs.
      "CreateBuffer({192, 0, 0x1, 0x0, 0x0, 0}, {fnv=" +
          Hex64(Fnv1a(g_QuadVertices, sizeof g_QuadVertices)) + ", 0, 0}) -> 0x0 Buffer1",
      "CreateBuffer({12, 0, 0x2, 0x0, 0x0, 0}, {fnv=" +
          Hex64(Fnv1a(g_QuadIndices, sizeof g_QuadIndices)) + ", 0, 0}) -> 0x0 Buffer2",
      "CreateBuffer({64, 0, 0x4, 0x0, 0x0, 0}, null) -> 0x0 Buffer3",
      "CreateBuffer({64, 0, 0x4, 0x0, 0x0, 0}, null) -> 0x0 Buffer4",
      "CreateBuffer({64, 0, 0x4, 0x0, 0x0, 0}, null) -> 0x0 Buffer5",
      "CreateBuffer({16, 0, 0x4, 0x0, 0x0, 0}, null) -> 0x0 Buffer6",
      "PSSetConstantBuffers(0, 1, [Buffer6])",
      "D3DCompile(" + vertexSource +
          ", null, null, null, \"SimpleVertexShader\", \"vs_4_0\", 0x8000, 0x0, code, errors) -> "
          "0x0 code=Blob1",
      "CreateVertexShader(\"vs_4_0:SimpleVertexShader\", 25, null) -> 0x0 VertexShader1",
      "CreateInputLayout([{\"POSITION\", 0, 6, 0, 0, 0, 0}, {\"COLOR\", 0, 6, 0, 12, 0, 0}], 2, "
      "\"vs_4_0:SimpleVertexShader\", 25) -> 0x0 InputLayout1",
      "Release(Blob1) -> 0",
      "D3DCompile(" + pixelSource +
          ", null, null, null, \"SimplePixelShader\", \"ps_4_0\", 0x8000, 0x0, code, errors) -> "
          "0x0 code=Blob2",
      "CreatePixelShader(\"ps_4_0:SimplePixelShader\", 24, null) -> 0x0 PixelShader1",
      "Release(Blob2) -> 0",
      "GetClientRect(0x20001) -> {0, 0, 1280, 720}",
  };
  ASSERT_GE(r.calls.size(), expected.size() + 2) << r.Text();
  // Comparing line by line names the first place where the logs part. A missing call moves
  // everything after it, so read the lowest reported line first.
  for (size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(r.calls[i], expected[i]) << "line " << i;
  }
  // The projection upload, then the audio thread, then the loop.
  EXPECT_EQ(r.calls[expected.size()].rfind("UpdateSubresource(Buffer3, 0, null, [", 0), 0u);
  // The address is taken in the test process but was logged by the child, so the two match only
  // while both have the program's code at the same address. The same holds for MainWindowProc
  // above.
  EXPECT_EQ(r.calls[expected.size() + 1],
            "CreateThread(null, 0, " +
                PointerText(reinterpret_cast<const void*>(&AudioThreadProc)) +
                ", null, 0x0, id) -> 0x70001");
  // Start-up read the clock as 1000 before the window existed. This is the second read, and it
  // must not come before the thread is created.
  EXPECT_EQ(r.calls[expected.size() + 2], "timeGetTime() -> 1016");
}

// Looks through the uploads of the whole run, the drawn frame included, because a projection sent
// again by the loop would also count.
TEST(StartUp, UploadsTheProjectionOfTheClientAspectOnce) {
  const ScenarioResult r = RunScenario(YesOneFrameThenClose, RunProgram);
  const std::vector<std::string> uploads = r.Named("UpdateSubresource");
  int projectionUploads = 0;
  for (const std::string& line : uploads) {
    // Buffer3 is the first of the three transform buffers and holds the projection. The comma in
    // the prefix keeps a name such as Buffer30 from matching.
    if (line.rfind("UpdateSubresource(Buffer3,", 0) != 0) continue;
    ++projectionUploads;
    const std::vector<float> m = UploadedFloats(line);
    // A left-handed perspective matrix with 45 degrees of vertical view, near plane 0.1 and far
    // plane 100. Entry 5 is 1 / tan(22.5 degrees) = 2.41421, and entry 0 is that divided by the
    // aspect 1280 / 720, which is 1.35800. Entry 10 is 100 / 99.9 = 1.001001, and entry 14 is -0.1
    // times entry 10.
    const std::vector<float> expected = {1.35799503f, 0,           0, 0, 0, 2.41421342f,   0, 0, 0,
                                         0,           1.00100100f, 1, 0, 0, -0.100100100f, 0};
    // Stops here if the line decoded to another length, because the loop below indexes sixteen
    // entries.
    ASSERT_EQ(m.size(), 16u);
    for (size_t i = 0; i < 16; ++i) EXPECT_FLOAT_EQ(m[i], expected[i]) << "entry " << i;
    // The two zeros are the row and depth pitch.
    EXPECT_NE(line.find("], 0, 0)"), std::string::npos) << line;
  }
  // Also catches a run with no projection upload, where the checks inside the loop would never be
  // reached.
  EXPECT_EQ(projectionUploads, 1);
}

// Only IDYES picks 1280 x 720; every other answer (No, OK, the 0 of a box
// that could not be shown) picks 1920 x 1080, for the window and for sizex/sizey.
struct PromptCase {
  int answer;
  int width;
  int height;
};

class PromptAnswer : public testing::TestWithParam<PromptCase> {};

// Follows one answer to the two places it has to reach: the client size asked of the window and
// the constants given to the pixel program.
TEST_P(PromptAnswer, ChoosesTheResolution) {
  const PromptCase c = GetParam();
  const ScenarioResult r = RunScenario(
      [&] {
        nullbackend::QueueMessageBoxAnswer(c.answer);
        nullbackend::QueueEmptyPeek();
        nullbackend::QueueWindowMessage(WM_CLOSE);
      },
      RunProgram);
  ASSERT_EQ(r.status, 0) << r.Text();
  // Forty characters take in the size and the start of the style but not the resulting rectangle,
  // which the test does not predict. For 1280, 720 the cut falls after "0xcf", for 1920, 1080
  // after "0xc". at(0) throws, and so fails the test, if the call is absent.
  EXPECT_EQ(r.Named("AdjustWindowRect").at(0).substr(0, 40),
            ("AdjustWindowRect({0, 0, " + std::to_string(c.width) + ", " +
             std::to_string(c.height) + "}, 0xcf0000, 0)")
                .substr(0, 40));
  // Buffer6 holds the frame constants. Find gives -1 when no frame was drawn, so the check has to
  // come before the index is used.
  const int frame = r.Find("UpdateSubresource(Buffer6,");
  ASSERT_GE(frame, 0);
  // The 16-byte buffer is four 32-bit integers, so its words must be decoded as ints and not as
  // floats. Entries 1 and 2 are sizex and sizey.
  const std::vector<int> constants = UploadedInts(r.calls[frame]);
  ASSERT_EQ(constants.size(), 4u);
  EXPECT_EQ(constants[1], c.width);
  EXPECT_EQ(constants[2], c.height);
}

INSTANTIATE_TEST_SUITE_P(Answers, PromptAnswer,
                         testing::Values(PromptCase{IDYES, 1280, 720}, PromptCase{IDNO, 1920, 1080},
                                         PromptCase{IDOK, 1920, 1080}, PromptCase{0, 1920, 1080},
                                         PromptCase{IDCANCEL, 1920, 1080}));

// A failed step: which call fails (or what is missing), the box it gives, and
// the first call of a later step that must not happen.
struct FailureCase {
  // Becomes the last part of the test's name, so it must be unique in the table and hold only
  // letters, digits and underscores.
  const char* name;
  // A plain function pointer, so the lambdas in the table cannot capture anything. It is called in
  // the child, before the program starts.
  void (*setup)();
  const char* box;           // the whole MessageBoxA line after the prompt
  // Looked for anywhere in a line, arguments included. The InputLayout row relies on this: it
  // names the pixel program's entry point, which appears as an argument of D3DCompile.
  const char* notAttempted;  // text that no call line may contain
  // Only the call's name, without arguments or result.
  const char* failedCall;    // the call right before the box
};

// GoogleTest prints a parameter through this operator. Without it a failure would show the
// struct's raw bytes.
std::ostream& operator<<(std::ostream& out, const FailureCase& c) { return out << c.name; }

// Joins adjacent literals, so the argument must itself be a string literal. The result is 1
// because only the prompt has a queued answer, and the backend gives 1 to a box without one.
#define ERROR_BOX(text) "MessageBoxA(null, \"" text "\", \"Error\", 0x0) -> 1"
// These texts are compared as whole lines, so they must follow the program's wording letter for
// letter, spelling included.
const char kWindowBox[] = ERROR_BOX("Failed to create applicaiton window.");
const char kDeviceBox[] = ERROR_BOX("Failed to create DirectX device and swap chain.");
const char kContentBox[] = ERROR_BOX("Failed to load content.");
const char kMathBox[] = ERROR_BOX("Failed to verify DirectX Math library support.");
// A failed refresh-rate query has a box title of its own, and the general device box must not
// follow it.
#define REFRESH_BOX(text) "MessageBoxA(null, \"" text "\", \"Query Refresh Rate\", 0x0) -> 1"

// FailCall takes the name, the value to return and, where given, which call of that name fails,
// counted from 1. For CreateBuffer, 1 and 2 are the quad's vertices and indices, 3 to 5 the
// transforms and 6 the frame constants, so a new buffer created before one of these changes the
// numbers. A value of 0 stands for a null handle or a zero class atom. The Refresh rows come last,
// although the query runs before the device is created.
const FailureCase kFailureCases[] = {
    {"NoSse", [] { nullbackend::SetProcessorFeature(6, false); }, kMathBox, "RegisterClassExA",
     "IsProcessorFeaturePresent"},
    {"NoSse2", [] { nullbackend::SetProcessorFeature(10, false); }, kMathBox, "RegisterClassExA",
     "IsProcessorFeaturePresent"},
    {"WindowClass", [] { nullbackend::FailCall("RegisterClassExA", 0); }, kWindowBox,
     "CreateWindowExA", "RegisterClassExA"},
    {"Window", [] { nullbackend::FailCall("CreateWindowExA", 0); }, kWindowBox, "GetClientRect",
     "CreateWindowExA"},
    {"DeviceFails", [] { nullbackend::FailCall("D3D11CreateDeviceAndSwapChain", E_FAIL); },
     kDeviceBox, "GetBuffer", "D3D11CreateDeviceAndSwapChain"},
    {"DeviceOutOfMemory",
     [] { nullbackend::FailCall("D3D11CreateDeviceAndSwapChain", E_OUTOFMEMORY); }, kDeviceBox,
     "GetBuffer", "D3D11CreateDeviceAndSwapChain"},
    {"DeviceInvalidArgTwice",
     [] {
       // Both attempts have to fail. With the first alone failing, the program would retry with
       // three levels and start normally.
       nullbackend::FailCall("D3D11CreateDeviceAndSwapChain", E_INVALIDARG, 1);
       nullbackend::FailCall("D3D11CreateDeviceAndSwapChain", E_INVALIDARG, 2);
     },
     kDeviceBox, "GetBuffer", "D3D11CreateDeviceAndSwapChain"},
    {"DeviceInvalidArgThenOther",
     [] {
       // The second attempt fails with another code, which must end start-up just as a second
       // E_INVALIDARG does.
       nullbackend::FailCall("D3D11CreateDeviceAndSwapChain", E_INVALIDARG, 1);
       nullbackend::FailCall("D3D11CreateDeviceAndSwapChain", DXGI_ERROR_UNSUPPORTED, 2);
     },
     kDeviceBox, "GetBuffer", "D3D11CreateDeviceAndSwapChain"},
    {"BackBuffer", [] { nullbackend::FailCall("GetBuffer", E_FAIL); }, kDeviceBox,
     "CreateRenderTargetView", "GetBuffer"},
    {"RenderTargetView", [] { nullbackend::FailCall("CreateRenderTargetView", E_OUTOFMEMORY); },
     kDeviceBox, "CreateTexture2D", "CreateRenderTargetView"},
    {"DepthTexture", [] { nullbackend::FailCall("CreateTexture2D", E_OUTOFMEMORY); }, kDeviceBox,
     "CreateDepthStencilView", "CreateTexture2D"},
    {"DepthView", [] { nullbackend::FailCall("CreateDepthStencilView", E_INVALIDARG); }, kDeviceBox,
     "CreateDepthStencilState", "CreateDepthStencilView"},
    {"RasterizerState", [] { nullbackend::FailCall("CreateRasterizerState", E_FAIL); }, kDeviceBox,
     "CreateBuffer", "CreateRasterizerState"},
    {"VertexBuffer", [] { nullbackend::FailCall("CreateBuffer", E_OUTOFMEMORY, 1); }, kContentBox,
     "PSSetConstantBuffers", "CreateBuffer"},
    {"IndexBuffer", [] { nullbackend::FailCall("CreateBuffer", E_OUTOFMEMORY, 2); }, kContentBox,
     "PSSetConstantBuffers", "CreateBuffer"},
    {"TransformBuffer0", [] { nullbackend::FailCall("CreateBuffer", E_OUTOFMEMORY, 3); },
     kContentBox, "PSSetConstantBuffers", "CreateBuffer"},
    {"TransformBuffer2", [] { nullbackend::FailCall("CreateBuffer", E_OUTOFMEMORY, 5); },
     kContentBox, "PSSetConstantBuffers", "CreateBuffer"},
    {"FrameConstantBuffer", [] { nullbackend::FailCall("CreateBuffer", E_OUTOFMEMORY, 6); },
     kContentBox, "PSSetConstantBuffers", "CreateBuffer"},
    {"VertexProgram",
     [] {
       // The message given here appears in no expected box: a failed vertex program is reported
       // only through the general content box.
       nullbackend::SetCompileOutcome("SimpleVertexShader", E_FAIL,
                                      "vertex.hlsl(1,1): error X3000: unexpected token");
     },
     kContentBox, "CreateVertexShader", "D3DCompile"},
    {"VertexShader", [] { nullbackend::FailCall("CreateVertexShader", E_INVALIDARG); }, kContentBox,
     "CreateInputLayout", "CreateVertexShader"},
    {"InputLayout", [] { nullbackend::FailCall("CreateInputLayout", E_INVALIDARG); }, kContentBox,
     "SimplePixelShader", "CreateInputLayout"},
    {"PixelProgram",
     [] {
       // Unlike the vertex program, the pixel program shows the compiler's message in a box of its
       // own, and no content box comes after it.
       nullbackend::SetCompileOutcome("SimplePixelShader", E_FAIL,
                                      "pixel.hlsl(12,5): error X3004: undeclared identifier 'q'");
     },
     "MessageBoxA(null, \"pixel.hlsl(12,5): error X3004: undeclared identifier 'q'\", \"ERROR: "
     "Pixel Shader Compiler can not compile hlsl code!\", 0x0) -> 1",
     "CreatePixelShader", "D3DCompile"},
    {"PixelProgramMessageWithoutZero",
     [] { nullbackend::SetCompileOutcome("SimplePixelShader", E_FAIL, "line 1\nline 2", false); },
     "MessageBoxA(null, \"line 1\\nline 2\", \"ERROR: Pixel Shader Compiler can not compile hlsl "
     "code!\", 0x0) -> 1",
     "CreatePixelShader", "D3DCompile"},
    {"PixelProgramWithoutMessage",
     [] { nullbackend::SetCompileOutcome("SimplePixelShader", E_FAIL, ""); },
     "MessageBoxA(null, \"The compiler returned no message.\", \"ERROR: Pixel Shader Compiler "
     "can not compile hlsl code!\", 0x0) -> 1",
     "CreatePixelShader", "D3DCompile"},
    {"PixelShader", [] { nullbackend::FailCall("CreatePixelShader", E_OUTOFMEMORY); }, kContentBox,
     "UpdateSubresource", "CreatePixelShader"},
    {"RefreshFactory", [] { nullbackend::FailCall("CreateDXGIFactory", E_FAIL); },
     REFRESH_BOX("Could not create DXGIFactory instance."), "D3D11CreateDeviceAndSwapChain",
     "CreateDXGIFactory"},
    {"RefreshAdapters", [] { nullbackend::FailCall("EnumAdapters", DXGI_ERROR_NOT_FOUND); },
     REFRESH_BOX("Failed to enumerate adapters."), "D3D11CreateDeviceAndSwapChain", "EnumAdapters"},
    {"RefreshOutputs", [] { nullbackend::FailCall("EnumOutputs", DXGI_ERROR_NOT_FOUND); },
     REFRESH_BOX("Failed to enumerate adapter outputs."), "D3D11CreateDeviceAndSwapChain",
     "EnumOutputs"},
    {"RefreshModeCount",
     [] { nullbackend::FailCall("GetDisplayModeList", DXGI_ERROR_NOT_CURRENTLY_AVAILABLE, 1); },
     REFRESH_BOX("Failed to query display mode list."), "D3D11CreateDeviceAndSwapChain",
     "GetDisplayModeList"},
    {"RefreshModeList",
     [] { nullbackend::FailCall("GetDisplayModeList", DXGI_ERROR_MORE_DATA, 2); },
     REFRESH_BOX("Failed to query display mode list."), "D3D11CreateDeviceAndSwapChain",
     "GetDisplayModeList"},
};

// Empty fixture that carries the table row. The instantiated tests are listed under
// Steps/StartUpFailure, apart from the plain StartUpFailure test further down.
class StartUpFailure : public testing::TestWithParam<FailureCase> {};

// Pins the end of the log by position: the failing call, then its box, then nothing.
TEST_P(StartUpFailure, ShowsOneBoxAndEndsWithMinusOne) {
  const FailureCase c = GetParam();
  const ScenarioResult r = RunScenario(
      [&] {
        // Answers the prompt only. The error box takes the backend's default, which is the "-> 1"
        // at the end of the expected lines.
        nullbackend::QueueMessageBoxAnswer(IDYES);
        c.setup();
        // Should start-up go on by mistake, a close ends it with status 0.
        nullbackend::QueueWindowMessage(WM_CLOSE);
      },
      RunProgram);
  ASSERT_TRUE(r.exited) << r.Text();
  // An exit status keeps the low eight bits, so -1 arrives as 255.
  EXPECT_EQ(r.status, 255) << r.Text();

  const std::vector<std::string> boxes = r.Named("MessageBoxA");
  // The prompt and one error box. A third would mean that an outer step reported the same failure
  // again.
  ASSERT_EQ(boxes.size(), 2u) << r.Text();
  EXPECT_EQ(boxes[0], std::string(kPrompt) + " -> 6");
  EXPECT_EQ(boxes[1], c.box);
  // The failing step is followed by the box, which is the last thing done.
  ASSERT_GE(r.calls.size(), 2u);
  EXPECT_EQ(r.calls.back(), c.box) << r.Text();
  // Since this is the line directly before the box, even a Release between the failure and its
  // report would be noticed.
  EXPECT_EQ(nullbackend::CallName(r.calls[r.calls.size() - 2]), c.failedCall) << r.Text();
  // Every line is searched, the boxes too, so the forbidden text must not occur in the wording of
  // a box.
  for (const std::string& line : r.calls) {
    EXPECT_EQ(line.find(c.notAttempted), std::string::npos) << line;
  }
  // No later step: no audio thread, no frame.
  EXPECT_EQ(r.Count("CreateThread"), 0u);
  EXPECT_EQ(r.Count("Present"), 0u);
}

INSTANTIATE_TEST_SUITE_P(Steps, StartUpFailure, testing::ValuesIn(kFailureCases),
                         [](const testing::TestParamInfo<FailureCase>& info) {
                           // Uses the row's name in place of an index, giving names that end in
                           // /NoSse or /BackBuffer.
                           return std::string(info.param.name);
                         });

// After a failed step nothing created so far is released by the program.
TEST(StartUpFailure, ReleasesNothingCreatedBefore) {
  // The pixel shader is the last object start-up creates, so failing there leaves the largest
  // number of objects that could be released. No answer is queued, since the resolution does not
  // matter here.
  const ScenarioResult r =
      RunScenario([] { nullbackend::FailCall("CreatePixelShader", E_OUTOFMEMORY); }, RunProgram);
  ASSERT_EQ(r.status, 255);
  // The back buffer texture is the one exception among the device's objects: start-up drops its
  // own reference once the view exists. The count must still be 1 afterwards, hence the comparison
  // with the whole line.
  for (const std::string& line : r.Named("Release")) {
    // Only the query's own DXGI objects and the compiler's blobs are given back.
    const bool allowed =
        line.find("Output1") != std::string::npos || line.find("Adapter1") != std::string::npos ||
        line.find("Factory1") != std::string::npos || line.find("Blob") != std::string::npos ||
        line == "Release(Texture2D1) -> 1";
    EXPECT_TRUE(allowed) << line;
  }
  // Shows that the objects really were left alive at exit, not merely that no release was logged.
  EXPECT_FALSE(r.live.empty());
}

TEST(StartUp, SseIsTestedBeforeSse2AndSse2OnlyWhenSsePresent) {
  const ScenarioResult r =
      RunScenario([] { nullbackend::SetProcessorFeature(6, false); }, RunProgram);
  // One list proves both halves of the test's name: feature 6 was asked first, and feature 10 was
  // not asked at all.
  EXPECT_EQ(r.Named("IsProcessorFeaturePresent"),
            std::vector<std::string>{"IsProcessorFeaturePresent(6) -> 0"});
}

TEST(StartUp, RetriesTheDeviceWithThreeLevelsOnlyAfterInvalidArg) {
  const ScenarioResult r = RunScenario(
      [] {
        // Without a number, FailCall hits the first call only, so the second attempt succeeds.
        nullbackend::FailCall("D3D11CreateDeviceAndSwapChain", E_INVALIDARG);
        nullbackend::QueueEmptyPeek();
        nullbackend::QueueWindowMessage(WM_CLOSE);
      },
      RunProgram);
  ASSERT_EQ(r.status, 0) << r.Text();
  const std::vector<std::string> calls = r.Named("D3D11CreateDeviceAndSwapChain");
  ASSERT_EQ(calls.size(), 2u);
  // The first list starts with feature level 11.1 (0xb100). Runtimes that do not know this level
  // reject the whole list with E_INVALIDARG, which is why the retry leaves it out and passes a
  // count of 3.
  EXPECT_NE(calls[0].find("[0xb100, 0xb000, 0xa100, 0xa000], 4, 7,"), std::string::npos);
  EXPECT_NE(calls[0].find("-> 0x80070057"), std::string::npos);
  EXPECT_NE(calls[1].find("[0xb000, 0xa100, 0xa000], 3, 7,"), std::string::npos);
  EXPECT_NE(calls[1].find("-> 0x0 SwapChain1"), std::string::npos);
  // Same swap-chain description and outputs both times.
  auto description = [](const std::string& line) {
    // Cuts from the start of the swap-chain description to the result. The level list before it
    // differs on purpose, and so does the result after it. If the marker is missing, substr throws
    // and the test fails.
    const size_t begin = line.find(", {{");
    return line.substr(begin, line.find(" -> ") - begin);
  };
  EXPECT_EQ(description(calls[0]), description(calls[1]));
  // The device from the second attempt must be good enough to draw the one frame that was queued.
  EXPECT_EQ(r.Count("Present"), 1u);

  // Any other failure code gets no second attempt.
  const ScenarioResult other = RunScenario(
      [] { nullbackend::FailCall("D3D11CreateDeviceAndSwapChain", E_FAIL); }, RunProgram);
  // This run needs no queued close, because it ends at the error box.
  EXPECT_EQ(other.Count("D3D11CreateDeviceAndSwapChain"), 1u);
}

TEST(StartUp, MissingDepthStateIsNoErrorAndBindsTheDefault) {
  const ScenarioResult r = RunScenario(
      [] {
        // The only creation step in start-up whose failure is tolerated, hence a test here and no
        // row in the table.
        nullbackend::FailCall("CreateDepthStencilState", E_OUTOFMEMORY);
        nullbackend::QueueEmptyPeek();
        nullbackend::QueueWindowMessage(WM_CLOSE);
      },
      RunProgram);
  ASSERT_EQ(r.status, 0) << r.Text();
  EXPECT_EQ(r.Named("MessageBoxA").size(), 1u);
  // Direct3D takes a null state as its default depth-stencil state, so drawing still works. The 1
  // is the stencil reference, and the single entry matches the single frame.
  EXPECT_EQ(r.Named("OMSetDepthStencilState"),
            std::vector<std::string>{"OMSetDepthStencilState(null, 1)"});
  // GoogleTest evaluates the streamed part only when the check fails, so front() is never called
  // on an empty list.
  EXPECT_TRUE(r.live.empty()) << r.live.front();
}

TEST(StartUp, CompilerWarningsAreReleasedAndIgnored) {
  const ScenarioResult r = RunScenario(
      [] {
        // Success together with a message: the compiler hands back two blobs, and the program has
        // to release the messages even though it shows nothing.
        nullbackend::SetCompileOutcome("SimpleVertexShader", S_OK, "warning X3206: truncation");
        nullbackend::SetCompileOutcome("SimplePixelShader", S_OK, "warning X4000: maybe");
        nullbackend::QueueEmptyPeek();
        nullbackend::QueueWindowMessage(WM_CLOSE);
      },
      RunProgram);
  ASSERT_EQ(r.status, 0) << r.Text();
  EXPECT_EQ(r.Named("MessageBoxA").size(), 1u);
  // Code and messages of both compilations are given back before the loop.
  std::vector<std::string> blobReleases;
  for (const std::string& line : r.Named("Release")) {
    if (line.find("Blob") != std::string::npos) blobReleases.push_back(line);
  }
  // Two compilations with one code blob and one message blob each make four releases.
  EXPECT_EQ(blobReleases.size(), 4u) << r.Text();
  // Find gives positions in the log, so the smaller number is the earlier call.
  EXPECT_LT(r.Find("Release(Blob4) -> 0"), r.Find("CreateThread("));
  EXPECT_TRUE(r.live.empty());
}

TEST(StartUp, AFailedThreadIsNotReported) {
  const ScenarioResult r = RunScenario(
      [] {
        // 0 is the null handle that CreateThread returns on failure. The program is expected to
        // draw its frame and end with status 0 all the same.
        nullbackend::FailCall("CreateThread", 0);
        nullbackend::QueueEmptyPeek();
        nullbackend::QueueWindowMessage(WM_CLOSE);
      },
      RunProgram);
  EXPECT_EQ(r.status, 0) << r.Text();
  EXPECT_EQ(r.Named("MessageBoxA").size(), 1u);
  EXPECT_EQ(r.Count("Present"), 1u);
}

}  // namespace
