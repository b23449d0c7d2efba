// The Direct3D 11 / DXGI / D3DCompile layer on Vulkan, on small targets:
// the Direct3D conventions the program relies on, the ordering of updates
// with draws, the compiler's results, input layouts by semantic, feature
// levels, reference counts and the display-mode list.
#include <d3d11.h>
#include <d3dcompiler.h>
#include <dxgi.h>
#include <gtest/gtest.h>

#include <SDL.h>

#include <cstring>
#include <string>
#include <vector>

#include "render_support.h"

namespace {

// Holds one reference and gives it back.
template <class T>
class Ref {
 public:
  Ref() = default;
  // Takes over the reference the caller holds, without AddRef; the caller must not release it as
  // well.
  explicit Ref(T* p) : p_(p) {}
  ~Ref() { reset(); }
  // A copy would hold the same single reference, and both destructors would release it.
  Ref(const Ref&) = delete;
  Ref& operator=(const Ref&) = delete;
  void reset() {
    if (p_ != nullptr) p_->Release();
    p_ = nullptr;
  }
  T* get() const { return p_; }
  T* operator->() const { return p_; }
  // For calls that return an object through an out parameter. The held reference is released
  // first, so a Ref can be filled again without a leak; use address() when the object must stay.
  T** put() {
    reset();
    return &p_;
  }
  // For bind calls that take an array of pointers: this Ref serves as an array of one and keeps
  // its object.
  T* const* address() const { return &p_; }

 private:
  T* p_ = nullptr;
};

// Six packed floats, 24 bytes. kLayout's colour offset of 12 and the stride that Draw passes both
// depend on this order.
struct Vertex {
  float x, y, z;
  float r, g, b;
};

// Positions pass through unchanged (already in clip space, w = 1); the colour
// comes from the vertex, or from the pixel stage's constant block when
// `useBlock` is set.
const char kPassThrough[] = R"(
struct VIn { float3 position : POSITION; float3 color : COLOR; };
struct VOut { float4 position : SV_POSITION; float3 color : COLOR; };
cbuffer Shift : register(b0) { float4 shift; };
VOut VS(VIn i)
{
    VOut o;
    o.position = float4(i.position + shift.xyz, 1.0f);
    o.color = i.color;
    return o;
}
cbuffer Tint : register(b0) { float4 tint; uint useBlock; };
float4 PS(VOut i) : SV_Target
{
    return useBlock != 0 ? tint : float4(i.color, 1.0f);
}
)";

// Writes the pixel position: red = x - 0.5, green = y - 0.5 (as bytes), blue
// 255 where both coordinates sit on a pixel centre.
const char kPositionPixel[] = R"(
float4 PositionPS(float4 pos : SV_POSITION, float3 color : COLOR) : SV_Target
{
    float centred = (frac(pos.x) == 0.5f && frac(pos.y) == 0.5f) ? 1.0f : 0.0f;
    return float4((pos.x - 0.5f) / 255.0f, (pos.y - 0.5f) / 255.0f, centred, 1.0f);
}
)";

const D3D11_INPUT_ELEMENT_DESC kLayout[] = {
    {"POSITION", 0, DXGI_FORMAT_R32G32B32_FLOAT, 0, 0, D3D11_INPUT_PER_VERTEX_DATA, 0},
    {"COLOR", 0, DXGI_FORMAT_R32G32B32_FLOAT, 0, 12, D3D11_INPUT_PER_VERTEX_DATA, 0}};

// A small offscreen target with the device made by D3D11CreateDevice.
class Target {
 public:
  // Builds the whole pipeline except the programs. gtest's ASSERT macros cannot be used in a
  // constructor, so failure is reported through ok(), which tests check before they touch the
  // device or context.
  Target(int width, int height, bool depth = false) : width_(width), height_(height) {
    const D3D_FEATURE_LEVEL level = D3D_FEATURE_LEVEL_11_0;
    HRESULT hr = D3D11CreateDevice(nullptr, D3D_DRIVER_TYPE_HARDWARE, nullptr, 0, &level, 1,
                                   D3D11_SDK_VERSION, device_.put(), nullptr, context_.put());
    if (FAILED(hr)) return;
    D3D11_TEXTURE2D_DESC d{};
    d.Width = static_cast<UINT>(width);
    d.Height = static_cast<UINT>(height);
    d.MipLevels = 1;
    d.ArraySize = 1;
    d.Format = DXGI_FORMAT_R8G8B8A8_UNORM;
    d.SampleDesc = {1, 0};
    d.BindFlags = D3D11_BIND_RENDER_TARGET;
    device_->CreateTexture2D(&d, nullptr, texture_.put());
    device_->CreateRenderTargetView(texture_.get(), nullptr, view_.put());
    // The same description is reused for the copy the CPU reads: a staging texture may have no
    // bind flags, and its size and format must match the target for CopyResource.
    d.BindFlags = 0;
    d.Usage = D3D11_USAGE_STAGING;
    d.CPUAccessFlags = D3D11_CPU_ACCESS_READ;
    device_->CreateTexture2D(&d, nullptr, staging_.put());
    if (depth) {
      // Width, height and sample count carry over from the colour target, which a depth buffer
      // bound beside it has to match.
      d.Format = DXGI_FORMAT_D24_UNORM_S8_UINT;
      d.Usage = D3D11_USAGE_DEFAULT;
      d.CPUAccessFlags = 0;
      d.BindFlags = D3D11_BIND_DEPTH_STENCIL;
      device_->CreateTexture2D(&d, nullptr, depthTexture_.put());
      device_->CreateDepthStencilView(depthTexture_.get(), nullptr, depthView_.put());
    }
    // Black marks the pixels that no draw reached, which the tests compare against; depth starts
    // at 1.0, the far end of the range.
    const float black[4] = {0, 0, 0, 1};
    context_->ClearRenderTargetView(view_.get(), black);
    if (depth) context_->ClearDepthStencilView(depthView_.get(), D3D11_CLEAR_DEPTH, 1.0f, 0);
    const D3D11_VIEWPORT vp = {0, 0, float(width), float(height), 0, 1};
    context_->RSSetViewports(1, &vp);
    // Without depth, depthView_ is null and the colour target is bound alone.
    context_->OMSetRenderTargets(1, view_.address(), depthView_.get());
    context_->IASetPrimitiveTopology(D3D11_PRIMITIVE_TOPOLOGY_TRIANGLELIST);
    ok_ = staging_.get() != nullptr && (!depth || depthView_.get() != nullptr);
  }

  bool ok() const { return ok_; }
  ID3D11Device* device() const { return device_.get(); }
  ID3D11DeviceContext* context() const { return context_.get(); }

  // Compiles kPassThrough (or another pixel program) and binds both programs
  // with the standard input layout.
  void UsePrograms(const char* pixelSource = kPassThrough, const char* pixelEntry = "PS") {
    // The vertex program comes from kPassThrough whatever the pixel source, so another pixel entry
    // must accept its position and colour outputs. With nothing bound to b0 a Direct3D 11 shader
    // reads zeros, so shift is 0 and the vertex colour shows. A failed ASSERT here returns from
    // this helper only, not from the calling test.
    std::string error;
    Ref<ID3DBlob> vs(CompileProgram(kPassThrough, "VS", "vs_4_0", &error));
    ASSERT_NE(vs.get(), nullptr) << error;
    Ref<ID3DBlob> ps(CompileProgram(pixelSource, pixelEntry, "ps_4_0", &error));
    ASSERT_NE(ps.get(), nullptr) << error;
    ASSERT_EQ(device_->CreateVertexShader(vs->GetBufferPointer(), vs->GetBufferSize(), nullptr, vertex_.put()), S_OK);
    ASSERT_EQ(device_->CreatePixelShader(ps->GetBufferPointer(), ps->GetBufferSize(), nullptr, pixel_.put()), S_OK);
    // The layout is checked against the input signature inside the vertex bytecode, so the blob
    // has to live until this call.
    ASSERT_EQ(device_->CreateInputLayout(kLayout, 2, vs->GetBufferPointer(), vs->GetBufferSize(), layout_.put()), S_OK);
    context_->VSSetShader(vertex_.get(), nullptr, 0);
    context_->PSSetShader(pixel_.get(), nullptr, 0);
    context_->IASetInputLayout(layout_.get());
  }

  // Returns a buffer with one reference that the caller owns, or null if creation fails. Without
  // data the contents are undefined until an UpdateSubresource fills them.
  ID3D11Buffer* MakeBuffer(UINT bind, UINT bytes, const void* data) {
    D3D11_BUFFER_DESC d{bytes, D3D11_USAGE_DEFAULT, bind, 0, 0, 0};
    D3D11_SUBRESOURCE_DATA init{data, 0, 0};
    ID3D11Buffer* b = nullptr;
    device_->CreateBuffer(&d, data != nullptr ? &init : nullptr, &b);
    return b;
  }

  // Draws the triangles, each three vertices.
  void Draw(const std::vector<Vertex>& vertices) {
    // Both buffers live only for this call and are released while still bound; the context keeps
    // what the recorded draw needs.
    Ref<ID3D11Buffer> vb(MakeBuffer(D3D11_BIND_VERTEX_BUFFER, UINT(vertices.size() * sizeof(Vertex)), vertices.data()));
    std::vector<uint16_t> indices(vertices.size());
    // Vertices are not shared, so the indices simply count up; being 16-bit, they can address
    // 65536 vertices at most.
    for (size_t i = 0; i < indices.size(); ++i) indices[i] = uint16_t(i);
    Ref<ID3D11Buffer> ib(MakeBuffer(D3D11_BIND_INDEX_BUFFER, UINT(((indices.size() * 2) + 3) & ~3u), indices.data()));
    const UINT stride = sizeof(Vertex), offset = 0;
    context_->IASetVertexBuffers(0, 1, vb.address(), &stride, &offset);
    context_->IASetIndexBuffer(ib.get(), DXGI_FORMAT_R16_UINT, 0);
    context_->DrawIndexed(UINT(vertices.size()), 0, 0);
  }

  // Copies the target to the staging texture and maps that. Map without the do-not-wait flag
  // blocks until the copy is finished, so the draws issued before it are in the result. If mapping
  // fails the frame comes back unfilled, which is why tests assert its size before reading pixels.
  Rgba8Frame Read() {
    Rgba8Frame f;
    context_->CopyResource(staging_.get(), texture_.get());
    D3D11_MAPPED_SUBRESOURCE m{};
    EXPECT_EQ(context_->Map(staging_.get(), 0, D3D11_MAP_READ, 0, &m), S_OK);
    if (m.pData == nullptr) return f;
    f.width = width_;
    f.height = height_;
    f.pixels.resize(size_t(width_) * height_ * 4);
    for (int y = 0; y < height_; ++y) {
      // Rows are copied one at a time because RowPitch may exceed width * 4; a 4-pixel row has 16
      // bytes of pixels, yet the next row can start further on.
      std::memcpy(&f.pixels[size_t(y) * width_ * 4], static_cast<const uint8_t*>(m.pData) + size_t(y) * m.RowPitch,
                  size_t(width_) * 4);
    }
    context_->Unmap(staging_.get(), 0);
    return f;
  }

 private:
  int width_, height_;
  bool ok_ = false;
  // Members are destroyed in reverse order, so the device, declared first, is released after the
  // objects made from it.
  Ref<ID3D11Device> device_;
  Ref<ID3D11DeviceContext> context_;
  Ref<ID3D11Texture2D> texture_, staging_, depthTexture_;
  Ref<ID3D11RenderTargetView> view_;
  Ref<ID3D11DepthStencilView> depthView_;
  Ref<ID3D11VertexShader> vertex_;
  Ref<ID3D11PixelShader> pixel_;
  Ref<ID3D11InputLayout> layout_;
};

// One flat colour and one depth for the three corners; the order of the arguments decides the
// winding.
std::vector<Vertex> Triangle(float x0, float y0, float x1, float y1, float x2, float y2, float z, float r, float g,
                             float b) {
  return {{x0, y0, z, r, g, b}, {x1, y1, z, r, g, b}, {x2, y2, z, r, g, b}};
}

std::vector<Vertex> Quad(float left, float bottom, float right, float top, float z, float r, float g, float b) {
  // Clockwise on screen, as the program's quad.
  std::vector<Vertex> v = Triangle(left, bottom, left, top, right, top, z, r, g, b);
  // The second half shares the diagonal from lower left to upper right and has the same winding,
  // so back-face culling keeps or drops the quad as a whole.
  std::vector<Vertex> w = Triangle(left, bottom, right, top, right, bottom, z, r, g, b);
  v.insert(v.end(), w.begin(), w.end());
  return v;
}

// Exact comparison of red, green and blue; alpha is not looked at.
bool Is(const uint8_t* p, uint8_t r, uint8_t g, uint8_t b) { return p[0] == r && p[1] == g && p[2] == b; }

// --- Conventions -----------------------------------------------------------------

// A clockwise triangle in the upper left, a counter-clockwise one in the upper
// right. Default rasterizer (and the program's): clockwise is front, back faces
// culled. Clip-space +y is the top row.
TEST(ConventionsTest, ClockwiseFrontCounterClockwiseCulledYUp) {
  struct Case {
    D3D11_CULL_MODE cull;
    BOOL frontCounterClockwise;
    bool left, right;
  };
  // The last case differs from the first only in which winding counts as front, so the visible
  // triangle changes sides.
  for (const Case& c : {Case{D3D11_CULL_BACK, FALSE, true, false}, Case{D3D11_CULL_NONE, FALSE, true, true},
                        Case{D3D11_CULL_FRONT, FALSE, false, true}, Case{D3D11_CULL_BACK, TRUE, false, true}}) {
    Target t(16, 16);
    ASSERT_TRUE(t.ok());
    t.UsePrograms();
    D3D11_RASTERIZER_DESC rd{};
    rd.FillMode = D3D11_FILL_SOLID;
    rd.CullMode = c.cull;
    rd.FrontCounterClockwise = c.frontCounterClockwise;
    // The description starts zeroed, which would turn depth clipping off, unlike the default
    // state.
    rd.DepthClipEnable = TRUE;
    Ref<ID3D11RasterizerState> rs;
    ASSERT_EQ(t.device()->CreateRasterizerState(&rd, rs.put()), S_OK);
    t.context()->RSSetState(rs.get());
    std::vector<Vertex> v = Triangle(-1, -1, -1, 1, 0, 1, 0.5f, 1, 0, 0);          // clockwise
    std::vector<Vertex> ccw = Triangle(0, -1, 1, 1, 0, 1, 0.5f, 0, 1, 0);          // counter-clockwise
    v.insert(v.end(), ccw.begin(), ccw.end());
    // Both triangles go out in one draw, so they meet the same rasterizer state.
    t.Draw(v);
    Rgba8Frame f = t.Read();
    ASSERT_EQ(f.width, 16);
    SCOPED_TRACE("cull " + std::to_string(c.cull) + " frontCCW " + std::to_string(c.frontCounterClockwise));
    // Pixel (1, 1) has its centre at 1.5 / 8 - 1 = -0.8125 in x and +0.8125 in y. The left
    // triangle's diagonal is y = 2x + 1, here -0.625, so the pixel lies above it and inside.
    EXPECT_EQ(Is(f.at(1, 1), 255, 0, 0), c.left);
    EXPECT_EQ(Is(f.at(10, 1), 0, 255, 0), c.right);
    // Below the diagonals (bottom rows) nothing is drawn: +y is up.
    EXPECT_TRUE(Is(f.at(1, 14), 0, 0, 0));
    // Here x = 0.8125 puts the right triangle's diagonal at 2x - 1 = 0.625, and the centre at y =
    // -0.8125 is below it. With y pointing down, the drawn and empty rows would change places.
    EXPECT_TRUE(Is(f.at(14, 14), 0, 0, 0));
  }
}

// SV_POSITION holds pixel centres, x + 0.5 from the left and y + 0.5 from the
// top, on a target that is not square.
TEST(ConventionsTest, PixelCentresFromTopLeft) {
  // Unequal sides expose swapped axes, and both stay under 256 so that each coordinate fits in one
  // colour byte.
  const int w = 24, h = 10;
  Target t(w, h);
  ASSERT_TRUE(t.ok());
  t.UsePrograms(kPositionPixel, "PositionPS");
  // The quad's colour is irrelevant because PositionPS computes its own; only full coverage
  // matters.
  t.Draw(Quad(-1, -1, 1, 1, 0.5f, 0, 0, 0));
  Rgba8Frame f = t.Read();
  ASSERT_EQ(f.height, h);
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      // A coordinate x is written as x / 255 and stored as byte x, so pixel (7, 3) must read 7, 3,
      // 255. ASSERT stops at the first wrong pixel instead of reporting up to 240 of them.
      ASSERT_TRUE(Is(f.at(x, y), uint8_t(x), uint8_t(y), 255)) << "pixel (" << x << ", " << y << ")";
    }
  }
}

// Depth runs 0..1: the state's LESS test against the cleared 1.0 keeps the
// nearer of two quads, and a quad at z < 0 is clipped (it would be visible if
// clip space ran -1..1 in z).
TEST(ConventionsTest, DepthZeroToOneWithLessTest) {
  // Sixteen columns give each half unit of clip x four pixels: green covers 0..3, blue 4..7, white
  // 8..11, and 12..15 belong to red alone.
  Target t(16, 4, true);
  ASSERT_TRUE(t.ok());
  t.UsePrograms();
  D3D11_DEPTH_STENCIL_DESC dd{};
  dd.DepthEnable = TRUE;
  dd.DepthWriteMask = D3D11_DEPTH_WRITE_MASK_ALL;
  dd.DepthFunc = D3D11_COMPARISON_LESS;
  Ref<ID3D11DepthStencilState> ds;
  ASSERT_EQ(t.device()->CreateDepthStencilState(&dd, ds.put()), S_OK);
  t.context()->OMSetDepthStencilState(ds.get(), 1);
  std::vector<Vertex> v = Quad(-1, -1, 1, 1, 0.5f, 1, 0, 0);             // red everywhere at 0.5
  std::vector<Vertex> nearer = Quad(-1, -1, -0.5f, 1, 0.25f, 0, 1, 0);   // green, nearer, left quarter
  std::vector<Vertex> farther = Quad(-0.5f, -1, 0, 1, 0.75f, 0, 0, 1);   // blue, behind
  std::vector<Vertex> clipped = Quad(0, -1, 0.5f, 1, -0.25f, 1, 1, 1);   // white, in front of the near plane
  // Order matters: red is drawn first, so each later quad is tested against 0.5. Green at 0.25
  // passes and blue at 0.75 fails.
  for (auto* part : {&nearer, &farther, &clipped}) v.insert(v.end(), part->begin(), part->end());
  t.Draw(v);
  Rgba8Frame f = t.Read();
  ASSERT_EQ(f.width, 16);
  EXPECT_TRUE(Is(f.at(1, 1), 0, 255, 0));
  EXPECT_TRUE(Is(f.at(5, 1), 255, 0, 0));
  // White at -0.25 would pass LESS against 0.5, so red here shows that clipping removed it and not
  // the depth test.
  EXPECT_TRUE(Is(f.at(9, 1), 255, 0, 0));
  EXPECT_TRUE(Is(f.at(14, 1), 255, 0, 0));
}

// --- Constant buffers --------------------------------------------------------

struct Tint {
  // Mirrors the Tint block in kPassThrough. The values take 16 + 4 = 20 bytes, and the padding
  // brings them to 32 because a constant buffer's size must be a multiple of 16.
  float rgba[4];
  uint32_t useBlock;
  uint32_t pad[3];
};

// Each draw reads the constants uploaded before it, not those uploaded after.
TEST(ContextTest, UpdateSubresourceOrderedWithDraws) {
  Target t(8, 2);
  ASSERT_TRUE(t.ok());
  t.UsePrograms();
  // Created empty and bound once; each update below replaces the contents of this same bound
  // buffer.
  Ref<ID3D11Buffer> tint(t.MakeBuffer(D3D11_BIND_CONSTANT_BUFFER, sizeof(Tint), nullptr));
  t.context()->PSSetConstantBuffers(0, 1, tint.address());
  // With useBlock set to 1 the colour comes from the block, while the quads' own colour is black,
  // so a pixel that ignored the block would fail.
  const Tint red{{1, 0, 0, 1}, 1, {}}, green{{0, 1, 0, 1}, 1, {}}, blue{{0, 0, 1, 1}, 1, {}};
  t.context()->UpdateSubresource(tint.get(), 0, nullptr, &red, 0, 0);
  t.Draw(Quad(-1, -1, -0.5f, 1, 0.5f, 0, 0, 0));
  t.context()->UpdateSubresource(tint.get(), 0, nullptr, &green, 0, 0);
  t.Draw(Quad(-0.5f, -1, 0, 1, 0.5f, 0, 0, 0));
  t.context()->UpdateSubresource(tint.get(), 0, nullptr, &blue, 0, 0);
  t.Draw(Quad(0, -1, 1, 1, 0.5f, 0, 0, 0));
  Rgba8Frame f = t.Read();
  ASSERT_EQ(f.width, 8);
  // Columns 0..1, 2..3 and 4..7 belong to the three draws in order. If the draws saw only the last
  // upload, all eight columns would be blue.
  for (int x = 0; x < 8; ++x) {
    const uint8_t* p = f.at(x, 1);
    if (x < 2) EXPECT_TRUE(Is(p, 255, 0, 0)) << x;
    else if (x < 4) EXPECT_TRUE(Is(p, 0, 255, 0)) << x;
    else EXPECT_TRUE(Is(p, 0, 0, 255)) << x;
  }
}

// Vertex slot b0 and pixel slot b0 are different buffers.
TEST(ContextTest, VertexAndPixelSlotZeroAreSeparate) {
  Target t(8, 2);
  ASSERT_TRUE(t.ok());
  t.UsePrograms();
  // One clip unit is half the target's width, so the quad moves from columns 0..3 to 4..7.
  const float shift[4] = {1.0f, 0, 0, 0};  // moves the left half to the right half
  const Tint tint{{0, 0, 1, 1}, 1, {}};
  Ref<ID3D11Buffer> vsBlock(t.MakeBuffer(D3D11_BIND_CONSTANT_BUFFER, 16, shift));
  Ref<ID3D11Buffer> psBlock(t.MakeBuffer(D3D11_BIND_CONSTANT_BUFFER, sizeof tint, &tint));
  t.context()->VSSetConstantBuffers(0, 1, vsBlock.address());
  t.context()->PSSetConstantBuffers(0, 1, psBlock.address());
  // The vertices are red and the expected colour is blue. If the vertex stage read the tint block,
  // z would become 0.5 + 1 = 1.5 and the quad would be clipped away.
  t.Draw(Quad(-1, -1, 0, 1, 0.5f, 1, 0, 0));
  Rgba8Frame f = t.Read();
  ASSERT_EQ(f.width, 8);
  EXPECT_TRUE(Is(f.at(1, 0), 0, 0, 0));
  EXPECT_TRUE(Is(f.at(6, 0), 0, 0, 255));
}

// An object released while bound keeps working until it is unbound: the
// context holds what it needs, without changing the count Release reports.
TEST(ContextTest, ReleasedWhileBoundStillDraws) {
  Target t(4, 4);
  ASSERT_TRUE(t.ok());
  t.UsePrograms();
  const Tint green{{0, 1, 0, 1}, 1, {}};
  // Held as a raw pointer because the exact counts are the subject; a Ref would release it once
  // more at the end.
  ID3D11Buffer* block = t.MakeBuffer(D3D11_BIND_CONSTANT_BUFFER, sizeof green, &green);
  ASSERT_NE(block, nullptr);
  t.context()->PSSetConstantBuffers(0, 1, &block);
  // A result of 2 shows that binding left the public count at 1.
  EXPECT_EQ(block->AddRef(), 2u);
  EXPECT_EQ(block->Release(), 1u);
  // The last public reference goes here, so the pointer must not be used again; from now on only
  // the binding keeps the buffer alive.
  EXPECT_EQ(block->Release(), 0u);
  // Black vertices make green possible only if the draw still reads the released block.
  t.Draw(Quad(-1, -1, 1, 1, 0.5f, 0, 0, 0));
  Rgba8Frame f = t.Read();
  ASSERT_EQ(f.width, 4);
  EXPECT_TRUE(Is(f.at(2, 2), 0, 255, 0));
}

// --- Input layout -------------------------------------------------------------

// Elements are matched to the program's inputs by semantic, not by order;
// elements the program does not read are allowed; a missing one is refused.
TEST(InputLayoutTest, MatchedBySemantic) {
  // UsePrograms is not called, since it would bind the standard layout; this test builds and binds
  // its own.
  Target t(4, 4);
  ASSERT_TRUE(t.ok());
  std::string error;
  Ref<ID3DBlob> vs(CompileProgram(kPassThrough, "VS", "vs_4_0", &error));
  ASSERT_NE(vs.get(), nullptr) << error;
  const void* code = vs->GetBufferPointer();
  const SIZE_T size = vs->GetBufferSize();

  // Colour first in the record, then an unused element, then the position.
  const D3D11_INPUT_ELEMENT_DESC swapped[] = {
      {"COLOR", 0, DXGI_FORMAT_R32G32B32_FLOAT, 0, 0, D3D11_INPUT_PER_VERTEX_DATA, 0},
      {"TEXCOORD", 3, DXGI_FORMAT_R32_FLOAT, 0, D3D11_APPEND_ALIGNED_ELEMENT, D3D11_INPUT_PER_VERTEX_DATA, 0},
      {"position", 0, DXGI_FORMAT_R32G32B32_FLOAT, 0, D3D11_APPEND_ALIGNED_ELEMENT, D3D11_INPUT_PER_VERTEX_DATA, 0}};
  Ref<ID3D11InputLayout> layout;
  // Accepted although one name is written in lower case: semantic names are compared without
  // regard to case.
  ASSERT_EQ(t.device()->CreateInputLayout(swapped, 3, code, size, layout.put()), S_OK);

  // Only the position is described, so the vertex program's COLOR input has no source.
  const D3D11_INPUT_ELEMENT_DESC missing[] = {kLayout[0]};
  Ref<ID3D11InputLayout> refused;
  EXPECT_EQ(t.device()->CreateInputLayout(missing, 1, code, size, refused.put()), E_INVALIDARG);
  EXPECT_EQ(refused.get(), nullptr);
  // Name and index must both match: COLOR with index 1 does not supply COLOR with index 0.
  const D3D11_INPUT_ELEMENT_DESC wrongIndex[] = {kLayout[0], {"COLOR", 1, DXGI_FORMAT_R32G32B32_FLOAT, 0, 12,
                                                              D3D11_INPUT_PER_VERTEX_DATA, 0}};
  EXPECT_EQ(t.device()->CreateInputLayout(wrongIndex, 2, code, size, refused.put()), E_INVALIDARG);

  Ref<ID3D11VertexShader> vertex;
  ASSERT_EQ(t.device()->CreateVertexShader(code, size, nullptr, vertex.put()), S_OK);
  Ref<ID3DBlob> ps(CompileProgram(kPassThrough, "PS", "ps_4_0", &error));
  ASSERT_NE(ps.get(), nullptr) << error;
  Ref<ID3D11PixelShader> pixel;
  ASSERT_EQ(t.device()->CreatePixelShader(ps->GetBufferPointer(), ps->GetBufferSize(), nullptr, pixel.put()), S_OK);
  t.context()->VSSetShader(vertex.get(), nullptr, 0);
  t.context()->PSSetShader(pixel.get(), nullptr, 0);
  t.context()->IASetInputLayout(layout.get());

  // Records of 7 floats: colour, the unused value, position.
  std::vector<float> records;
  for (const Vertex& v : Quad(-1, -1, 0, 1, 0.5f, 1, 1, 0)) {
    // The filler 9 lies far outside clip space, so a position read from the wrong offset would
    // push the quad off the target.
    for (float f : {v.r, v.g, v.b, 9.0f, v.x, v.y, v.z}) records.push_back(f);
  }
  Ref<ID3D11Buffer> vb(t.MakeBuffer(D3D11_BIND_VERTEX_BUFFER, UINT(records.size() * 4), records.data()));
  const uint16_t indices[6] = {0, 1, 2, 3, 4, 5};
  Ref<ID3D11Buffer> ib(t.MakeBuffer(D3D11_BIND_INDEX_BUFFER, 12, indices));
  // Colour takes bytes 0..11, the unused float 12..15 and the position 16..27, where the
  // append-aligned offsets place them.
  const UINT stride = 28, offset = 0;
  t.context()->IASetVertexBuffers(0, 1, vb.address(), &stride, &offset);
  t.context()->IASetIndexBuffer(ib.get(), DXGI_FORMAT_R16_UINT, 0);
  t.context()->DrawIndexed(6, 0, 0);
  Rgba8Frame f = t.Read();
  ASSERT_EQ(f.width, 4);
  // The yellow quad covers clip x from -1 to 0, which is columns 0 and 1 of 4; column 3 keeps the
  // clear colour.
  EXPECT_TRUE(Is(f.at(0, 2), 255, 255, 0));
  EXPECT_TRUE(Is(f.at(3, 2), 0, 0, 0));
}

// --- Compiler -------------------------------------------------------------------

TEST(CompilerTest, FailureGivesNegativeResultAndMessageText) {
  const char bad[] = "float4 PS() : SV_Target { return undefinedThing; }";
  // Starts as a non-null marker, so the null found later proves that the failing call wrote the
  // output. A raw pointer is used because a Ref would try to release the marker.
  ID3DBlob* code = reinterpret_cast<ID3DBlob*>(1);
  ID3DBlob* messages = nullptr;
  // The length leaves out the string's terminator; the compiler takes the source by size.
  HRESULT hr = D3DCompile(bad, sizeof bad - 1, nullptr, nullptr, nullptr, "PS", "ps_4_0",
                          D3DCOMPILE_OPTIMIZATION_LEVEL3, 0, &code, &messages);
  EXPECT_TRUE(FAILED(hr));
  EXPECT_EQ(code, nullptr);
  ASSERT_NE(messages, nullptr);
  const char* text = static_cast<const char*>(messages->GetBufferPointer());
  const size_t size = messages->GetBufferSize();
  ASSERT_GT(size, 1u);
  EXPECT_EQ(text[size - 1], '\0');
  // The reported size includes the terminator, and equality here also shows that no earlier zero
  // byte cuts the text short.
  EXPECT_EQ(std::strlen(text), size - 1);
  EXPECT_NE(std::string(text).find("undefinedThing"), std::string::npos) << text;
  // The caller owns the message blob, and this was its only reference.
  EXPECT_EQ(messages->Release(), 0u);
}

TEST(CompilerTest, MissingArgumentsAreRejectedWithBothOutputsCleared) {
  const char text[] = "float4 PS() : SV_Target { return 1; }";
  struct Case {
    const char* source;
    const char* entry;
    const char* target;
    bool codeOut;
  };
  // Each row leaves out one required argument and keeps the others valid, so a refusal can be
  // traced to that argument.
  const Case cases[] = {{nullptr, "PS", "ps_4_0", true},
                        {text, nullptr, "ps_4_0", true},
                        {text, "PS", nullptr, true},
                        {text, "PS", "ps_4_0", false}};
  for (const Case& c : cases) {
    // Both outputs begin as markers again, so an output the call failed to clear would keep the
    // value 1.
    ID3DBlob* code = reinterpret_cast<ID3DBlob*>(1);
    ID3DBlob* messages = reinterpret_cast<ID3DBlob*>(1);
    HRESULT hr = D3DCompile(c.source, sizeof text - 1, nullptr, nullptr, nullptr, c.entry, c.target, 0,
                            0, c.codeOut ? &code : nullptr, &messages);
    EXPECT_EQ(hr, E_INVALIDARG);
    // In the last case the address of code is not passed, so the variable still holds its marker
    // and is not checked.
    if (c.codeOut) {
      EXPECT_EQ(code, nullptr);
    }
    EXPECT_EQ(messages, nullptr);
  }
}

TEST(CompilerTest, CodeIsCheckedForStageAndIntegrity) {
  Target t(4, 4);
  ASSERT_TRUE(t.ok());
  std::string error;
  Ref<ID3DBlob> vs(CompileProgram(kPassThrough, "VS", "vs_4_0", &error));
  ASSERT_NE(vs.get(), nullptr) << error;
  Ref<ID3D11PixelShader> pixel;
  // Valid bytecode, but for the vertex stage, so the pixel stage has to refuse it.
  EXPECT_EQ(t.device()->CreatePixelShader(vs->GetBufferPointer(), vs->GetBufferSize(), nullptr, pixel.put()),
            E_INVALIDARG);
  Ref<ID3D11VertexShader> vertex;
  // Cutting four bytes leaves the start of the code intact, so the refusal must come from a check
  // beyond its first bytes.
  EXPECT_EQ(t.device()->CreateVertexShader(vs->GetBufferPointer(), vs->GetBufferSize() - 4, nullptr, vertex.put()),
            E_INVALIDARG);
  // Filler of the same length rules out the size as the reason for the refusal.
  std::vector<uint8_t> garbage(vs->GetBufferSize(), 0xab);
  EXPECT_EQ(t.device()->CreateVertexShader(garbage.data(), garbage.size(), nullptr, vertex.put()), E_INVALIDARG);
  // The whole blob is accepted last, which shows that the refusals above came from the changes and
  // not from the blob.
  EXPECT_EQ(t.device()->CreateVertexShader(vs->GetBufferPointer(), vs->GetBufferSize(), nullptr, vertex.put()), S_OK);
}

// --- Device creation and reference counts -----------------------------------------

// This layer is a Direct3D 11.0 runtime: a list naming 11_1 is refused with
// E_INVALIDARG (every output null), the program's retry with three levels is
// granted 11_0, and the first listed level is the one granted.
TEST(DeviceTest, FeatureLevelLists) {
  struct Case {
    // An empty list stands for passing no list at all, where the layer chooses the level itself.
    std::vector<D3D_FEATURE_LEVEL> levels;
    HRESULT result;
    D3D_FEATURE_LEVEL granted;
  };
  const Case cases[] = {
      {{D3D_FEATURE_LEVEL_11_1, D3D_FEATURE_LEVEL_11_0, D3D_FEATURE_LEVEL_10_1, D3D_FEATURE_LEVEL_10_0}, E_INVALIDARG,
       D3D_FEATURE_LEVEL(0)},
      {{D3D_FEATURE_LEVEL_11_0, D3D_FEATURE_LEVEL_10_1, D3D_FEATURE_LEVEL_10_0}, S_OK, D3D_FEATURE_LEVEL_11_0},
      {{D3D_FEATURE_LEVEL_10_0}, S_OK, D3D_FEATURE_LEVEL_10_0},
      {{}, S_OK, D3D_FEATURE_LEVEL_11_0},
  };
  for (const Case& c : cases) {
    // The description is zeroed, so the output window stays null; the accepted cases create their
    // swap chain without one.
    DXGI_SWAP_CHAIN_DESC sd{};
    sd.BufferDesc = {64, 32, {0, 1}, DXGI_FORMAT_R8G8B8A8_UNORM, DXGI_MODE_SCANLINE_ORDER_UNSPECIFIED,
                     DXGI_MODE_SCALING_UNSPECIFIED};
    sd.SampleDesc = {1, 0};
    sd.BufferUsage = DXGI_USAGE_RENDER_TARGET_OUTPUT;
    sd.BufferCount = 1;
    sd.Windowed = TRUE;
    // Markers show whether a failed call really clears the three outputs; they are raw pointers so
    // that nothing releases a marker.
    IDXGISwapChain* swapChain = reinterpret_cast<IDXGISwapChain*>(1);
    ID3D11Device* device = reinterpret_cast<ID3D11Device*>(1);
    ID3D11DeviceContext* context = reinterpret_cast<ID3D11DeviceContext*>(1);
    D3D_FEATURE_LEVEL granted = D3D_FEATURE_LEVEL(0);
    // An empty vector's data() need not be null, so null is passed explicitly to ask for the
    // default levels.
    HRESULT hr = D3D11CreateDeviceAndSwapChain(nullptr, D3D_DRIVER_TYPE_HARDWARE, nullptr, 0,
                                               c.levels.empty() ? nullptr : c.levels.data(), UINT(c.levels.size()),
                                               D3D11_SDK_VERSION, &sd, &swapChain, &device, &granted, &context);
    SCOPED_TRACE(std::to_string(c.levels.size()) + " levels");
    EXPECT_EQ(hr, c.result);
    EXPECT_EQ(granted, c.granted);
    // After a failure there is nothing to release, so the loop moves on before the reference
    // checks.
    if (FAILED(hr)) {
      EXPECT_EQ(swapChain, nullptr);
      EXPECT_EQ(device, nullptr);
      EXPECT_EQ(context, nullptr);
      continue;
    }
    ASSERT_NE(swapChain, nullptr);
    // Each object was handed out with exactly one reference. The device reaching 0 last shows that
    // its children left no extra count on it.
    EXPECT_EQ(swapChain->Release(), 0u);
    EXPECT_EQ(context->Release(), 0u);
    EXPECT_EQ(device->Release(), 0u);
  }
  ID3D11Device* device = nullptr;
  // The SDK version passed is 6, while D3D11_SDK_VERSION is 7; a mismatch must be refused even
  // though the other arguments are valid.
  EXPECT_EQ(D3D11CreateDevice(nullptr, D3D_DRIVER_TYPE_HARDWARE, nullptr, 0, nullptr, 0, 6, &device, nullptr, nullptr),
            E_INVALIDARG);
  EXPECT_EQ(device, nullptr);
}

// The swap chain's buffer 0: one reference added per GetBuffer, the same
// object each time, a texture of the described size; other buffers refused.
TEST(DeviceTest, SwapChainBufferReferences) {
  DXGI_SWAP_CHAIN_DESC sd{};
  sd.BufferDesc.Width = 40;
  sd.BufferDesc.Height = 30;
  sd.BufferDesc.Format = DXGI_FORMAT_R8G8B8A8_UNORM;
  sd.SampleDesc = {1, 0};
  sd.BufferCount = 1;
  sd.Windowed = TRUE;
  Ref<IDXGISwapChain> swapChain;
  Ref<ID3D11Device> device;
  Ref<ID3D11DeviceContext> context;
  const D3D_FEATURE_LEVEL level = D3D_FEATURE_LEVEL_10_0;
  // The granted level is not requested: its output pointer is null, which the call permits.
  ASSERT_EQ(D3D11CreateDeviceAndSwapChain(nullptr, D3D_DRIVER_TYPE_HARDWARE, nullptr, 0, &level, 1, D3D11_SDK_VERSION,
                                          &sd, swapChain.put(), device.put(), nullptr, context.put()),
            S_OK);
  ID3D11Texture2D* a = nullptr;
  ID3D11Texture2D* b = nullptr;
  // The swap chain holds one reference of its own, so two calls bring the count to 3, and the
  // releases below must report 2 and then 1.
  ASSERT_EQ(swapChain->GetBuffer(0, IID_ID3D11Texture2D, reinterpret_cast<void**>(&a)), S_OK);
  ASSERT_EQ(swapChain->GetBuffer(0, IID_ID3D11Texture2D, reinterpret_cast<void**>(&b)), S_OK);
  EXPECT_EQ(a, b);
  D3D11_TEXTURE2D_DESC desc{};
  a->GetDesc(&desc);
  EXPECT_EQ(desc.Width, 40u);
  EXPECT_EQ(desc.Height, 30u);
  EXPECT_EQ(desc.Format, DXGI_FORMAT_R8G8B8A8_UNORM);
  EXPECT_EQ(a->Release(), 2u);  // the swap chain keeps its own
  EXPECT_EQ(b->Release(), 1u);
  void* other = reinterpret_cast<void*>(1);
  // With a buffer count of 1, index 1 is the first one past the end.
  EXPECT_EQ(swapChain->GetBuffer(1, IID_ID3D11Texture2D, &other), DXGI_ERROR_INVALID_CALL);
  EXPECT_EQ(other, nullptr);
  // Buffer 0 exists, but a texture is not a factory, so the error concerns the interface and not
  // the index.
  EXPECT_EQ(swapChain->GetBuffer(0, IID_IDXGIFactory, &other), E_NOINTERFACE);
  // Presenting still works after the outside references are gone, because the swap chain's own
  // reference keeps the buffer.
  EXPECT_EQ(swapChain->Present(1, 0), S_OK);
}

// --- DXGI ----------------------------------------------------------------------

// One adapter; outputs and modes from SDL's displays. Without a display
// (no X server) there is no output to enumerate.
TEST(DxgiTest, AdapterOutputAndDisplayModes) {
  Ref<IDXGIFactory> factory;
  ASSERT_EQ(CreateDXGIFactory(IID_IDXGIFactory, reinterpret_cast<void**>(factory.put())), S_OK);
  Ref<IDXGIAdapter> adapter, second;
  ASSERT_EQ(factory->EnumAdapters(0, adapter.put()), S_OK);
  // Not-found at index 1 is how an enumeration loop learns where to stop, and the output must then
  // be null.
  EXPECT_EQ(factory->EnumAdapters(1, second.put()), DXGI_ERROR_NOT_FOUND);
  EXPECT_EQ(second.get(), nullptr);

  Ref<IDXGIOutput> output;
  HRESULT hr = adapter->EnumOutputs(0, output.put());
  // The init check comes first because SDL cannot count displays before its video part is started.
  // The call above is made before the skip, so its not-found result is still verified on a machine
  // without a display.
  if (SDL_WasInit(SDL_INIT_VIDEO) == 0 || SDL_GetNumVideoDisplays() < 1) {
    EXPECT_EQ(hr, DXGI_ERROR_NOT_FOUND);
    GTEST_SKIP() << "no display: outputs cannot be enumerated here";
  }
  ASSERT_EQ(hr, S_OK);
  Ref<IDXGIOutput> past;
  // Outputs count from 0, so an index equal to the number of displays is the first invalid one.
  EXPECT_EQ(adapter->EnumOutputs(UINT(SDL_GetNumVideoDisplays()), past.put()), DXGI_ERROR_NOT_FOUND);

  UINT count = 0;
  // A null array asks only for the number of modes, which sizes the vector for the second call.
  ASSERT_EQ(output->GetDisplayModeList(DXGI_FORMAT_B8G8R8A8_UNORM, DXGI_ENUM_MODES_INTERLACED, &count, nullptr), S_OK);
  ASSERT_GT(count, 0u);
  std::vector<DXGI_MODE_DESC> modes(count);
  // This argument works both ways: it carries the array's capacity in and the number of modes
  // written out.
  UINT filled = count;
  ASSERT_EQ(output->GetDisplayModeList(DXGI_FORMAT_B8G8R8A8_UNORM, DXGI_ENUM_MODES_INTERLACED, &filled, modes.data()),
            S_OK);
  EXPECT_EQ(filled, count);
  SDL_DisplayMode current;
  // Display 0 is queried because the modes came from output 0.
  ASSERT_EQ(SDL_GetCurrentDisplayMode(0, &current), 0);
  bool currentListed = false;
  for (UINT i = 0; i < count; ++i) {
    EXPECT_EQ(modes[i].Format, DXGI_FORMAT_B8G8R8A8_UNORM);
    EXPECT_EQ(modes[i].RefreshRate.Denominator, 1u);
    // Size and refresh rate must match within one entry. The numerator alone is the rate in hertz,
    // since the loop also expects a denominator of 1.
    currentListed = currentListed || (int(modes[i].Width) == current.w && int(modes[i].Height) == current.h &&
                                      int(modes[i].RefreshRate.Numerator) == current.refresh_rate);
    if (i > 0) {  // ascending by size, then refresh rate
      const DXGI_MODE_DESC& p = modes[i - 1];
      const DXGI_MODE_DESC& m = modes[i];
      // The comparison is strict, so equal neighbours fail too: the list must hold no duplicates
      // as well as be in order.
      EXPECT_TRUE(p.Width < m.Width || (p.Width == m.Width && (p.Height < m.Height ||
                  (p.Height == m.Height && p.RefreshRate.Numerator < m.RefreshRate.Numerator))));
    }
  }
  EXPECT_TRUE(currentListed) << current.w << "x" << current.h << "@" << current.refresh_rate;

  // At least two modes are needed, or the shortened array would have no room at all.
  if (count > 1) {
    UINT few = count - 1;
    std::vector<DXGI_MODE_DESC> part(few);
    // An array one entry too small must give the more-data error, and the count must still report
    // the entries that fit.
    EXPECT_EQ(output->GetDisplayModeList(DXGI_FORMAT_B8G8R8A8_UNORM, 0, &few, part.data()), DXGI_ERROR_MORE_DATA);
    EXPECT_EQ(few, count - 1);
  }
  // Starts at 7 so that the 0 has to be written by the call. A format without display modes counts
  // as success with an empty list, not as an error.
  UINT none = 7;
  EXPECT_EQ(output->GetDisplayModeList(DXGI_FORMAT_R32_FLOAT, 0, &none, nullptr), S_OK);
  EXPECT_EQ(none, 0u);
}

}  // namespace
