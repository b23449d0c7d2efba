// The front on a recording backend: device creation and its failure codes,
// what reaches the backend for a draw (inputs by semantic, constant blocks by
// register), call order, object lifetimes, and the display-mode list.
#include <d3d11.h>
#include <dxgi.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "d3d11_internal.h"
#include "run_stats.h"
#include "shader_code.h"
#include "window_system.h"

namespace brimora::d3d {
namespace {

// Everything the fakes record and everything a test can preset. It is a file-level object because
// CreateBackend and the window-system functions are free functions that receive no handle to the
// running test.
struct Fake {
  bool failBackend = false;
  HRESULT presenterResult = S_OK;
  int backendsMade = 0;
  // The two live counts go up in the constructors of the fake objects and down in their
  // destructors, so they show how many are still held by anyone: the front, the context or a
  // recorded draw.
  int liveBuffers = 0;
  int liveTextures = 0;
  std::vector<std::string> log;
  std::vector<DrawCall> draws;
  std::vector<wsi::DisplayMode> modes;
  // Bytes handed out by the map calls, keyed by the address of the buffer or texture data. A
  // std::map does not move its entries, so a pointer given out for one resource stays good when
  // another is added.
  std::map<const void*, std::vector<uint8_t>> memory;
};
Fake g_fake;

struct FakeBuffer final : GpuBuffer {
  FakeBuffer() { ++g_fake.liveBuffers; }
  ~FakeBuffer() override { --g_fake.liveBuffers; }
};
struct FakeTexture final : GpuTexture {
  FakeTexture() { ++g_fake.liveTextures; }
  ~FakeTexture() override { --g_fake.liveTextures; }
};
struct FakeView final : GpuView {};
struct FakeShader final : GpuShader {};

class FakePresenter final : public Presenter {
 public:
  HRESULT Present(const TextureData&) override {
    g_fake.log.push_back("Present");
    return S_OK;
  }
};

// Does no graphics work: creation hands back empty objects, and updates, clears, copies, draws and
// flushes leave a line in g_fake.log in the order they arrive. Creation and mapping leave none,
// which matters to tests that compare the whole log.
class FakeBackend final : public Backend {
 public:
  HRESULT CreateBuffer(const D3D11_BUFFER_DESC&, const void*, std::shared_ptr<GpuBuffer>* out) override {
    *out = std::make_shared<FakeBuffer>();
    return S_OK;
  }
  HRESULT CreateTexture(const D3D11_TEXTURE2D_DESC&, const D3D11_SUBRESOURCE_DATA*,
                        std::shared_ptr<GpuTexture>* out) override {
    *out = std::make_shared<FakeTexture>();
    return S_OK;
  }
  HRESULT CreateView(const TextureData&, std::shared_ptr<GpuView>* out) override {
    *out = std::make_shared<FakeView>();
    return S_OK;
  }
  HRESULT CreateShader(const ShaderCode& code, std::shared_ptr<GpuShader>* out) override {
    // Code() writes exactly these two bytes as the program, so a shader is made only when they
    // arrive here unchanged from the container.
    if (code.program != std::vector<uint8_t>{'o', 'k'}) return E_INVALIDARG;
    *out = std::make_shared<FakeShader>();
    return S_OK;
  }
  void UpdateBuffer(const BufferData&, uint32_t offset, uint32_t size, const void*) override {
    // Written as offset+size, so bytes 4 up to 12 read "UpdateBuffer 4+8".
    g_fake.log.push_back("UpdateBuffer " + std::to_string(offset) + "+" + std::to_string(size));
  }
  void UpdateTexture(const TextureData&, uint32_t, uint32_t, uint32_t w, uint32_t h, const void*, UINT) override {
    g_fake.log.push_back("UpdateTexture " + std::to_string(w) + "x" + std::to_string(h));
  }
  void ClearColor(const ViewData&, const FLOAT*) override { g_fake.log.push_back("ClearColor"); }
  void ClearDepthStencil(const ViewData&, UINT flags, FLOAT depth, UINT8) override {
    g_fake.log.push_back("ClearDepthStencil " + std::to_string(flags) + " " + std::to_string(depth));
  }
  void DrawIndexed(const DrawCall& d) override {
    g_fake.log.push_back("DrawIndexed");
    // Kept as a copy, so a test can look at the draw after the call has returned. The shared
    // pointers in it keep their backend objects alive until draws is cleared.
    g_fake.draws.push_back(d);
  }
  void CopyBuffer(const BufferData&, const BufferData&) override { g_fake.log.push_back("CopyBuffer"); }
  void CopyTexture(const TextureData&, const TextureData&) override { g_fake.log.push_back("CopyTexture"); }
  HRESULT MapBuffer(const BufferData& b, uint8_t** data) override {
    *data = Memory(&b, b.desc.ByteWidth);
    return S_OK;
  }
  // Sized for 4 bytes per texel with no gap between rows: an 8 by 4 texture gets 128 bytes, 32 to
  // a row. A texture of another texel size would need a different sum here.
  HRESULT MapTexture(const TextureData& t, uint8_t** data) override {
    *data = Memory(&t, t.desc.Width * t.desc.Height * 4);
    return S_OK;
  }
  void Flush() override { g_fake.log.push_back("Flush"); }
  HRESULT CreatePresenter(HWND, std::unique_ptr<Presenter>* out) override {
    // Returns before *out is written, so the caller gets the preset code and no presenter.
    if (FAILED(g_fake.presenterResult)) return g_fake.presenterResult;
    *out = std::make_unique<FakePresenter>();
    return S_OK;
  }

 private:
  // The first call for a key creates the entry, filled with zeros. Later calls with the same size
  // find the same bytes at the same address, since the resize then changes nothing.
  static uint8_t* Memory(const void* key, size_t size) {
    auto& m = g_fake.memory[key];
    m.resize(size);
    return m.data();
  }
};

}  // namespace

std::shared_ptr<Backend> CreateBackend(HWND, std::string* error) {
  // Counted before the failure check, so a refused attempt counts too, and 0 means that the front
  // never asked for a backend.
  ++g_fake.backendsMade;
  if (g_fake.failBackend) {
    *error = "no device (test)";
    return nullptr;
  }
  return std::make_shared<FakeBackend>();
}
// Follows the same switch as CreateBackend, so the two cannot disagree within a test.
bool AdapterAvailable() { return !g_fake.failBackend; }
void BackendLog(const std::string&) {}

}  // namespace brimora::d3d

// The window system: one display with the modes a test sets, one window (0x10).
namespace brimora::wsi {
bool DrawableSize(HWND window, UINT* width, UINT* height) {
  // The handle is only compared, never dereferenced. Any other value, null included, has no size,
  // and the outputs are then left untouched.
  if (window != reinterpret_cast<HWND>(0x10)) return false;
  *width = 320;
  *height = 200;
  return true;
}
bool AcquireDisplays() { return true; }
void ReleaseDisplays() {}
int DisplayCount() { return 1; }
std::vector<DisplayMode> DisplayModes(int) { return brimora::d3d::g_fake.modes; }
}  // namespace brimora::wsi

namespace brimora::d3d {

namespace {

// A compiled program as a backend's D3DCompile would hand it out.
std::vector<uint8_t> Code(ShaderStage stage, std::vector<ShaderInput> inputs, std::vector<ShaderBlock> blocks) {
  // Built with the real serializer, so the creation calls are given the same container format that
  // the parser reads, not a shortcut made for the tests.
  ShaderCode code;
  code.stage = stage;
  code.entryPoint = "main";
  code.inputs = std::move(inputs);
  code.blocks = std::move(blocks);
  code.program = {'o', 'k'};
  return SerializeShaderCode(code);
}

class FrontTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The draw records of the test before hold the backend objects they drew
    // with: they go first, so that their ends are not counted against this test.
    g_fake.draws.clear();
    // Assignment goes member by member and sets the live counts to 0 before it reaches draws. A
    // buffer freed at that later point would take liveBuffers to -1.
    g_fake = Fake();
  }
  void TearDown() override {
    // Tests that expect creation to fail leave these null, hence the checks. Scene objects are not
    // released here; a test that calls BindScene calls ReleaseScene itself.
    if (context_ != nullptr) context_->Release();
    if (device_ != nullptr) device_->Release();
  }
  // A failed ASSERT_ leaves only the function it stands in, so the calling test carries on after
  // one here, and likewise in BindScene.
  void MakeDevice() {
    ASSERT_EQ(D3D11CreateDevice(nullptr, D3D_DRIVER_TYPE_HARDWARE, nullptr, 0, nullptr, 0, D3D11_SDK_VERSION,
                                &device_, nullptr, &context_),
              S_OK);
  }
  // The caller owns the returned reference. The contents are not initialised, as the fake backend
  // keeps none.
  ID3D11Buffer* Buffer(UINT size, UINT bind) {
    D3D11_BUFFER_DESC d{size, D3D11_USAGE_DEFAULT, bind, 0, 0, 0};
    ID3D11Buffer* b = nullptr;
    EXPECT_EQ(device_->CreateBuffer(&d, nullptr, &b), S_OK);
    return b;
  }
  ID3D11Texture2D* Texture(UINT w, UINT h, DXGI_FORMAT format, UINT bind, D3D11_USAGE usage = D3D11_USAGE_DEFAULT) {
    D3D11_TEXTURE2D_DESC d{};
    d.Width = w;
    d.Height = h;
    d.MipLevels = 1;
    d.ArraySize = 1;
    d.Format = format;
    d.SampleDesc = {1, 0};
    d.Usage = usage;
    d.BindFlags = bind;
    // A staging texture gets read access and no write access. The call-order test depends on this:
    // mapping for reading succeeds and mapping for writing is refused.
    d.CPUAccessFlags = usage == D3D11_USAGE_STAGING ? D3D11_CPU_ACCESS_READ : 0;
    ID3D11Texture2D* t = nullptr;
    EXPECT_EQ(device_->CreateTexture2D(&d, nullptr, &t), S_OK);
    return t;
  }

  // The demo's shape: POSITION and COLOR at locations 0 and 1, vertex blocks
  // in registers b0..b2, one pixel block in b0; everything bound, with the
  // layout's elements given in another order than the program's inputs.
  void BindScene(bool pixelBlock = true) {
    auto vs = Code(ShaderStage::Vertex, {{"POSITION", 0, 0, 3}, {"COLOR", 0, 1, 3}},
                   {{0, 64, "PerApplication"}, {1, 64, "PerFrame"}, {2, 64, "PerObject"}});
    auto ps = Code(ShaderStage::Pixel, {}, pixelBlock ? std::vector<ShaderBlock>{{0, 16, "mybuffer"}}
                                                      : std::vector<ShaderBlock>{});
    ASSERT_EQ(device_->CreateVertexShader(vs.data(), vs.size(), nullptr, &vs_), S_OK);
    ASSERT_EQ(device_->CreatePixelShader(ps.data(), ps.size(), nullptr, &ps_), S_OK);
    // No shader input is called TEXCOORD 3, so three elements must come out of a draw as two
    // attributes. The element still takes up room in slot 0, which moves the one appended after
    // it.
    D3D11_INPUT_ELEMENT_DESC elements[] = {
        {"color", 0, DXGI_FORMAT_R32G32B32_FLOAT, 1, 0, D3D11_INPUT_PER_VERTEX_DATA, 0},
        {"TEXCOORD", 3, DXGI_FORMAT_R32G32_FLOAT, 0, 0, D3D11_INPUT_PER_VERTEX_DATA, 0},
        {"POSITION", 0, DXGI_FORMAT_R32G32B32_FLOAT, 0, D3D11_APPEND_ALIGNED_ELEMENT,
         D3D11_INPUT_PER_VERTEX_DATA, 0}};
    ASSERT_EQ(device_->CreateInputLayout(elements, 3, vs.data(), vs.size(), &layout_), S_OK);
    vertices_ = Buffer(256, D3D11_BIND_VERTEX_BUFFER);
    colours_ = Buffer(256, D3D11_BIND_VERTEX_BUFFER);
    indices_ = Buffer(12, D3D11_BIND_INDEX_BUFFER);
    // Four buffers: the first three are meant for vertex registers b0 to b2, the last for the
    // pixel stage's b0. All four are created, although the second is never bound.
    for (auto*& b : constants_) b = Buffer(64, D3D11_BIND_CONSTANT_BUFFER);
    target_ = Texture(8, 4, DXGI_FORMAT_R8G8B8A8_UNORM, D3D11_BIND_RENDER_TARGET);
    ASSERT_EQ(device_->CreateRenderTargetView(target_, nullptr, &rtv_), S_OK);

    ID3D11Buffer* streams[] = {vertices_, colours_};
    // Slot 0 holds 8 bytes of TEXCOORD and 12 of POSITION, which makes 20. Slot 1 holds one
    // 12-byte colour per vertex, and its offset of 24 skips the first two of them.
    UINT strides[] = {20, 12}, offsets[] = {0, 24};
    context_->IASetVertexBuffers(0, 2, streams, strides, offsets);
    context_->IASetIndexBuffer(indices_, DXGI_FORMAT_R16_UINT, 0);
    context_->IASetInputLayout(layout_);
    context_->IASetPrimitiveTopology(D3D11_PRIMITIVE_TOPOLOGY_TRIANGLELIST);
    context_->VSSetShader(vs_, nullptr, 0);
    context_->PSSetShader(ps_, nullptr, 0);
    // Vertex b0 and b2 bound, b1 not; the pixel stage's b0 is its own slot.
    ID3D11Buffer* vsSlots[] = {constants_[0], nullptr, constants_[2]};
    context_->VSSetConstantBuffers(0, 3, vsSlots);
    context_->PSSetConstantBuffers(0, 1, &constants_[3]);
    context_->OMSetRenderTargets(1, &rtv_, nullptr);
    // Covers the 8 by 4 target exactly. Without a viewport the front drops the draw, so this is
    // part of the smallest state that draws.
    D3D11_VIEWPORT vp{0, 0, 8, 4, 0, 1};
    context_->RSSetViewports(1, &vp);
  }
  // Gives up the test's own references only; what is bound stays alive through the context.
  // Clearing the pointers afterwards lets BindScene fill them again and makes a second call
  // harmless.
  void ReleaseScene() {
    for (IUnknown* o : std::initializer_list<IUnknown*>{vs_, ps_, layout_, vertices_, colours_, indices_, target_,
                                                        rtv_, constants_[0], constants_[1], constants_[2],
                                                        constants_[3]}) {
      // A pointer is null here if BindScene stopped at a failed assertion before reaching it.
      if (o != nullptr) o->Release();
    }
    vs_ = nullptr;
    ps_ = nullptr;
    layout_ = nullptr;
    vertices_ = colours_ = indices_ = nullptr;
    target_ = nullptr;
    rtv_ = nullptr;
    for (auto*& b : constants_) b = nullptr;
  }

  // Filled by MakeDevice or by a test's own creation call, and released in TearDown. The pointers
  // below belong to BindScene and ReleaseScene.
  ID3D11Device* device_ = nullptr;
  ID3D11DeviceContext* context_ = nullptr;
  ID3D11VertexShader* vs_ = nullptr;
  ID3D11PixelShader* ps_ = nullptr;
  ID3D11InputLayout* layout_ = nullptr;
  ID3D11Buffer* vertices_ = nullptr;
  ID3D11Buffer* colours_ = nullptr;
  ID3D11Buffer* indices_ = nullptr;
  ID3D11Buffer* constants_[4] = {};
  ID3D11Texture2D* target_ = nullptr;
  ID3D11RenderTargetView* rtv_ = nullptr;
};

TEST_F(FrontTest, AnUnknownFeatureLevelIsRefusedBeforeAnyBackendIsMade) {
  // The list also names 11_0, which is accepted when passed alone below, so the refusal comes from
  // the first entry and is not skipped over in favour of the second.
  D3D_FEATURE_LEVEL levels[] = {D3D_FEATURE_LEVEL_11_1, D3D_FEATURE_LEVEL_11_0};
  D3D_FEATURE_LEVEL granted{};
  EXPECT_EQ(D3D11CreateDevice(nullptr, D3D_DRIVER_TYPE_HARDWARE, nullptr, 0, levels, 2, D3D11_SDK_VERSION,
                              &device_, &granted, &context_),
            E_INVALIDARG);
  EXPECT_EQ(device_, nullptr);
  EXPECT_EQ(context_, nullptr);
  EXPECT_EQ(g_fake.backendsMade, 0);
  // Moving the pointer on by one and passing a count of 1 leaves only 11_0 in the list.
  EXPECT_EQ(D3D11CreateDevice(nullptr, D3D_DRIVER_TYPE_HARDWARE, nullptr, 0, levels + 1, 1, D3D11_SDK_VERSION,
                              &device_, &granted, &context_),
            S_OK);
  EXPECT_EQ(granted, D3D_FEATURE_LEVEL_11_0);
  EXPECT_EQ(g_fake.backendsMade, 1);
}

TEST_F(FrontTest, NoBackendDeviceFailsSwapChainCreationWithEveryOutputNull) {
  g_fake.failBackend = true;
  DXGI_SWAP_CHAIN_DESC sd{};
  sd.BufferCount = 1;
  sd.BufferDesc.Format = DXGI_FORMAT_R8G8B8A8_UNORM;
  sd.SampleDesc.Count = 1;
  sd.OutputWindow = reinterpret_cast<HWND>(0x10);
  // Starts as a non-null dummy, so the null check below proves that the failed call wrote the
  // output. device_ and context_ are null beforehand and could not show that.
  IDXGISwapChain* swapChain = reinterpret_cast<IDXGISwapChain*>(1);
  HRESULT hr = D3D11CreateDeviceAndSwapChain(nullptr, D3D_DRIVER_TYPE_HARDWARE, nullptr, 0, nullptr, 0,
                                             D3D11_SDK_VERSION, &sd, &swapChain, &device_, nullptr, &context_);
  EXPECT_TRUE(FAILED(hr));
  EXPECT_EQ(hr, DXGI_ERROR_UNSUPPORTED);
  EXPECT_EQ(swapChain, nullptr);
  EXPECT_EQ(device_, nullptr);
  EXPECT_EQ(context_, nullptr);
}

TEST_F(FrontTest, SwapChainTakesTheWindowSizeAndAFailedPresenterLeavesNothingBehind) {
  DXGI_SWAP_CHAIN_DESC sd{};
  sd.BufferCount = 1;
  sd.BufferDesc.Format = DXGI_FORMAT_R8G8B8A8_UNORM;
  sd.SampleDesc.Count = 1;
  sd.OutputWindow = reinterpret_cast<HWND>(0x11);  // unknown to the backend
  IDXGISwapChain* swapChain = nullptr;
  EXPECT_EQ(D3D11CreateDeviceAndSwapChain(nullptr, D3D_DRIVER_TYPE_HARDWARE, nullptr, 0, nullptr, 0,
                                          D3D11_SDK_VERSION, &sd, &swapChain, &device_, nullptr, &context_),
            DXGI_ERROR_INVALID_CALL);

  // With a window that has a size, creation gets as far as the presenter and fails there instead.
  sd.OutputWindow = reinterpret_cast<HWND>(0x10);
  g_fake.presenterResult = DXGI_ERROR_UNSUPPORTED;
  EXPECT_EQ(D3D11CreateDeviceAndSwapChain(nullptr, D3D_DRIVER_TYPE_HARDWARE, nullptr, 0, nullptr, 0,
                                          D3D11_SDK_VERSION, &sd, &swapChain, &device_, nullptr, &context_),
            DXGI_ERROR_UNSUPPORTED);
  EXPECT_EQ(swapChain, nullptr);
  EXPECT_EQ(device_, nullptr);
  // Any back buffer made on the way must be gone again, so no fake texture may still be alive.
  EXPECT_EQ(g_fake.liveTextures, 0);

  g_fake.presenterResult = S_OK;
  ASSERT_EQ(D3D11CreateDeviceAndSwapChain(nullptr, D3D_DRIVER_TYPE_HARDWARE, nullptr, 0, nullptr, 0,
                                          D3D11_SDK_VERSION, &sd, &swapChain, &device_, nullptr, &context_),
            S_OK);
  ID3D11Texture2D* back = nullptr;
  ASSERT_EQ(swapChain->GetBuffer(0, IID_ID3D11Texture2D, reinterpret_cast<void**>(&back)), S_OK);
  D3D11_TEXTURE2D_DESC d{};
  back->GetDesc(&d);
  // BufferDesc was left with zero width and height, so 320 by 200 can only have come from
  // DrawableSize.
  EXPECT_EQ(d.Width, 320u);
  EXPECT_EQ(d.Height, 200u);
  EXPECT_EQ(back->Release(), 1u);  // the swap chain keeps its own reference
  EXPECT_EQ(swapChain->Present(1, 0), S_OK);
  EXPECT_EQ(g_fake.log.back(), "Present");
  // The reference taken through GetBuffer was given back above, and the count of 0 shows that
  // nothing else holds the swap chain.
  EXPECT_EQ(swapChain->Release(), 0u);
}

TEST_F(FrontTest, EveryPresentButATestOneCountsOneFrameInWindowAndOffscreen) {
  DXGI_SWAP_CHAIN_DESC sd{};
  sd.BufferCount = 1;
  sd.BufferDesc.Format = DXGI_FORMAT_R8G8B8A8_UNORM;
  sd.SampleDesc.Count = 1;
  sd.OutputWindow = reinterpret_cast<HWND>(0x10);
  IDXGISwapChain* windowed = nullptr;
  ASSERT_EQ(D3D11CreateDeviceAndSwapChain(nullptr, D3D_DRIVER_TYPE_HARDWARE, nullptr, 0, nullptr, 0,
                                          D3D11_SDK_VERSION, &sd, &windowed, &device_, nullptr, &context_),
            S_OK);
  // The frame counter lives outside g_fake and SetUp does not reset it, so the test compares
  // differences, not totals.
  const uint32_t before = stats::FramesPresented();
  EXPECT_EQ(windowed->Present(1, 0), S_OK);
  EXPECT_EQ(windowed->Present(0, 0), S_OK);
  EXPECT_EQ(windowed->Present(1, 0x1 /* DXGI_PRESENT_TEST */), S_OK);  // asks, shows nothing
  // DXGI takes sync intervals from 0 to 4. The refused call must add neither a frame nor a log
  // line, which the two checks below cover.
  EXPECT_EQ(windowed->Present(5, 0), DXGI_ERROR_INVALID_CALL);
  EXPECT_EQ(stats::FramesPresented() - before, 2u);
  EXPECT_EQ(std::count(g_fake.log.begin(), g_fake.log.end(), "Present"), 2);
  windowed->Release();

  // With no window there is nothing to ask for a size, so the description has to give one.
  sd.OutputWindow = nullptr;
  sd.BufferDesc.Width = 64;
  sd.BufferDesc.Height = 32;
  IDXGISwapChain* offscreen = nullptr;
  // A second pair in local variables, because device_ and context_ still hold the first pair,
  // which TearDown releases.
  ID3D11Device* device = nullptr;
  ID3D11DeviceContext* context = nullptr;
  ASSERT_EQ(D3D11CreateDeviceAndSwapChain(nullptr, D3D_DRIVER_TYPE_HARDWARE, nullptr, 0, nullptr, 0,
                                          D3D11_SDK_VERSION, &sd, &offscreen, &device, nullptr, &context),
            S_OK);
  EXPECT_EQ(offscreen->Present(1, 0), S_OK);
  // Two frames from the window and one from here: the count is shared by both swap chains.
  EXPECT_EQ(stats::FramesPresented() - before, 3u);
  offscreen->Release();
  context->Release();
  device->Release();
}

TEST_F(FrontTest, DrawHandsTheBackendInputsBySemanticAndBlocksByRegister) {
  MakeDevice();
  BindScene();
  // Three different numbers (6 indices, from index 3, base vertex 2), so that a mix-up of the
  // arguments would show in the checks below.
  context_->DrawIndexed(6, 3, 2);
  ASSERT_EQ(g_fake.draws.size(), 1u);
  const DrawCall& d = g_fake.draws[0];
  // The attributes follow the order of the program's inputs, POSITION then COLOR, not that of the
  // layout's elements.
  ASSERT_EQ(d.attributes.size(), 2u);
  // POSITION: slot 0, appended after TEXCOORD3's 8 bytes; COLOR (given in
  // lower case): slot 1 at 0.
  EXPECT_EQ(d.attributes[0].location, 0u);
  EXPECT_EQ(d.attributes[0].slot, 0u);
  EXPECT_EQ(d.attributes[0].offset, 8u);
  EXPECT_EQ(d.attributes[1].location, 1u);
  EXPECT_EQ(d.attributes[1].slot, 1u);
  EXPECT_EQ(d.attributes[1].offset, 0u);
  ASSERT_EQ(d.streams.size(), 2u);
  EXPECT_EQ(d.streams[1].stride, 12u);
  EXPECT_EQ(d.streams[1].offset, 24u);
  EXPECT_EQ(d.indexCount, 6u);
  EXPECT_EQ(d.startIndex, 3u);
  EXPECT_EQ(d.baseVertex, 2);
  // Three vertex blocks come first, in register order, then the one pixel block, which is why
  // index 3 is the pixel stage's.
  ASSERT_EQ(d.constants.size(), 4u);
  // Reaches behind the public interface to the front's own buffer record, so the checks compare
  // identity: the draw must name this very buffer, not one that looks like it.
  auto data = [](ID3D11Buffer* b) { return static_cast<BufferImpl*>(b)->data(); };
  EXPECT_EQ(d.constants[0].buffer, data(constants_[0]));
  EXPECT_EQ(d.constants[1].buffer, nullptr);  // b1 unbound: reads zeros
  EXPECT_EQ(d.constants[2].buffer, data(constants_[2]));
  EXPECT_EQ(d.constants[3].stage, ShaderStage::Pixel);
  EXPECT_EQ(d.constants[3].buffer, data(constants_[3]));  // the pixel slot, not vertex b0
  // Direct3D's defaults when no state is bound.
  EXPECT_EQ(d.raster.CullMode, D3D11_CULL_BACK);
  EXPECT_TRUE(d.raster.DepthClipEnable);
  EXPECT_EQ(d.depthStencil.DepthFunc, D3D11_COMPARISON_LESS);
  ReleaseScene();
}

TEST_F(FrontTest, DrawsDirect3DWouldNotMakeNeverReachTheBackend) {
  MakeDevice();
  struct Case {
    const char* name;
    // A plain function pointer, so the lambdas in the table cannot capture anything; all they need
    // is the context.
    void (*breakIt)(ID3D11DeviceContext*);
  };
  const Case cases[] = {
      {"no viewport", [](ID3D11DeviceContext* c) { c->RSSetViewports(0, nullptr); }},
      {"read slot without buffer",
       [](ID3D11DeviceContext* c) {
         ID3D11Buffer* none = nullptr;
         UINT zero = 0;
         // Slot 1 feeds COLOR, which the vertex program reads. Taking its buffer away is what must
         // stop the draw.
         c->IASetVertexBuffers(1, 1, &none, &zero, &zero);
       }},
      {"no target", [](ID3D11DeviceContext* c) { c->OMSetRenderTargets(0, nullptr, nullptr); }},
      {"no topology",
       [](ID3D11DeviceContext* c) { c->IASetPrimitiveTopology(D3D11_PRIMITIVE_TOPOLOGY_UNDEFINED); }},
  };
  for (const Case& c : cases) {
    // Binding the full scene again on every pass undoes the damage of the case before, so each
    // draw is missing exactly one thing.
    BindScene();
    c.breakIt(context_);
    context_->DrawIndexed(3, 0, 0);
    // draws is not cleared between cases, so if one draw gets through, the cases after it report a
    // failure too. The first name printed is the one to look at.
    EXPECT_TRUE(g_fake.draws.empty()) << c.name;
    ReleaseScene();
  }
}

TEST_F(FrontTest, CallsReachTheBackendInCallOrderAndReleasedBoundObjectsStayDrawable) {
  MakeDevice();
  BindScene();
  ID3D11Texture2D* staging = Texture(8, 4, DXGI_FORMAT_R8G8B8A8_UNORM, 0, D3D11_USAGE_STAGING);
  const FLOAT colour[4] = {0, 0, 0, 1};
  uint8_t bytes[64] = {};
  context_->ClearRenderTargetView(rtv_, colour);
  context_->UpdateSubresource(constants_[0], 0, nullptr, bytes, 0, 0);
  // The box runs from byte 4 up to, but not including, byte 12, with a height and depth of 1. On
  // the 256-byte vertex buffer that is an update of 8 bytes at offset 4.
  D3D11_BOX box{4, 0, 0, 12, 1, 1};
  context_->UpdateSubresource(vertices_, 0, &box, bytes, 0, 0);
  context_->UpdateSubresource(constants_[1], 0, &box, bytes, 0, 0);  // constant buffers: whole only
  // The bound objects are released; Direct3D keeps them for the context.
  const int buffers = g_fake.liveBuffers;
  ReleaseScene();
  EXPECT_EQ(g_fake.liveBuffers, buffers - 1);  // only the unbound vertex b1 buffer went
  // The test holds no scene reference any more, so this draw works only through what the context
  // kept.
  context_->DrawIndexed(3, 0, 0);
  D3D11_MAPPED_SUBRESOURCE mapped{};
  context_->CopyResource(staging, staging);  // same resource: nothing
  ASSERT_EQ(context_->Map(staging, 0, D3D11_MAP_READ, 0, &mapped), S_OK);
  // 8 texels of 4 bytes each.
  EXPECT_EQ(mapped.RowPitch, 32u);
  EXPECT_EQ(context_->Map(staging, 0, D3D11_MAP_WRITE, 0, &mapped), E_INVALIDARG);  // no CPU write access
  context_->Flush();
  // The whole log is compared, so calls that must do nothing are tested as well: the boxed
  // constant-buffer update and the copy onto itself would each add a line.
  EXPECT_EQ(g_fake.log, (std::vector<std::string>{"ClearColor", "UpdateBuffer 0+64", "UpdateBuffer 4+8",
                                                  "DrawIndexed", "Flush"}));
  staging->Release();
}

TEST_F(FrontTest, DisplayModesComeSortedWithoutDuplicatesAndCountedWhenTheArrayIsShort) {
  // Six entries of which four survive: the second 1920x1080 at 60 is a duplicate, and 0x0 is no
  // usable size. The unknown rate of 640x480 is kept and comes out as 0/1.
  g_fake.modes = {{1920, 1080, 60}, {640, 480, 0}, {1920, 1080, 60}, {1920, 1080, 144}, {0, 0, 60}, {800, 600, 60}};
  IDXGIFactory* factory = nullptr;
  ASSERT_EQ(CreateDXGIFactory(IID_IDXGIFactory, reinterpret_cast<void**>(&factory)), S_OK);
  IDXGIAdapter* adapter = nullptr;
  // A non-null dummy again, to show that the failed lookup clears the output. Index 1 is already
  // past the single adapter.
  IDXGIAdapter* second = reinterpret_cast<IDXGIAdapter*>(1);
  EXPECT_EQ(factory->EnumAdapters(1, &second), DXGI_ERROR_NOT_FOUND);
  EXPECT_EQ(second, nullptr);
  ASSERT_EQ(factory->EnumAdapters(0, &adapter), S_OK);
  IDXGIOutput* output = nullptr;
  ASSERT_EQ(adapter->EnumOutputs(0, &output), S_OK);
  UINT n = 0;
  // A null array asks only for the number of modes, which then sizes the array for the second
  // call.
  ASSERT_EQ(output->GetDisplayModeList(DXGI_FORMAT_R8G8B8A8_UNORM, 0, &n, nullptr), S_OK);
  ASSERT_EQ(n, 4u);
  std::vector<DXGI_MODE_DESC> modes(n);
  ASSERT_EQ(output->GetDisplayModeList(DXGI_FORMAT_R8G8B8A8_UNORM, 0, &n, modes.data()), S_OK);
  std::vector<std::vector<UINT>> got;
  // Flattened into vectors of numbers, because DXGI_MODE_DESC has no equality operator to compare
  // with.
  for (const auto& m : modes) got.push_back({m.Width, m.Height, m.RefreshRate.Numerator, m.RefreshRate.Denominator});
  EXPECT_EQ(got, (std::vector<std::vector<UINT>>{{640, 480, 0, 1}, {800, 600, 60, 1}, {1920, 1080, 60, 1},
                                                 {1920, 1080, 144, 1}}));
  // Going in, n is the room in the array; two places for four modes give DXGI_ERROR_MORE_DATA, and
  // n stays at the two that fit.
  n = 2;
  EXPECT_EQ(output->GetDisplayModeList(DXGI_FORMAT_R8G8B8A8_UNORM, 0, &n, modes.data()), DXGI_ERROR_MORE_DATA);
  EXPECT_EQ(n, 2u);
  // A format that no display mode uses is not an error: the call succeeds with a count of 0.
  EXPECT_EQ(output->GetDisplayModeList(DXGI_FORMAT_R32_FLOAT, 0, &n, nullptr), S_OK);
  EXPECT_EQ(n, 0u);
  output->Release();
  adapter->Release();
  factory->Release();
}

}  // namespace
}  // namespace brimora::d3d
