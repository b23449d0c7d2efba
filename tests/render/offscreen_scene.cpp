/*
 * Draws the fixed quad scene on a Direct3D 11 device, copies the pixels back to the CPU, and runs
 * a second small pass that has the same device compute sines and cosines. Start builds the device,
 * buffers and shaders and has to succeed before a frame or a trig batch is requested. Draw uploads
 * the constants, renders, presents and hands the back buffer to ReadBack; EvaluateTrig borrows the
 * scene's quad buffers for its own target and uses ReadBack too. Both passes share one device
 * context, so state bound by one remains in force until the other replaces it. Failures return
 * false and put the stage, with the HRESULT or compiler text, in *error.
 */
#include "offscreen_scene.h"

#include <d3dcompiler.h>

#include <cstring>

#include "matrix_math.h"
#include "shader_sources.h"

namespace {

// Takes the pointer by reference so that the caller's copy becomes null, which makes a second call
// harmless. Null is accepted, so it can be used on objects that were never created.
template <class T>
void ReleaseAndClear(T*& p) {
  if (p != nullptr) {
    p->Release();
    p = nullptr;
  }
}

// The text needs 11 bytes with its terminator, for example "0x80004005" for E_FAIL, so 16 is
// enough.
std::string Hex(HRESULT hr) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%08x", static_cast<unsigned>(hr));
  return text;
}

// The program's quad: four corners, four unused records.
struct QuadVertex {
  // Tightly packed at 24 bytes: position at offset 0, color at 12. The input layout in Start
  // repeats these offsets and both passes use sizeof(QuadVertex) as the stride, so a change here
  // must be carried there.
  float position[3];
  float color[3];
};
const QuadVertex kQuadVertices[8] = {
    {{-1.77f, -1.0f, -1.0f}, {1, 0, 0}}, {{-1.77f, 1.0f, -1.0f}, {0, 1, 0}},
    {{1.77f, 1.0f, -1.0f}, {0, 0, 1}},   {{1.77f, -1.0f, -1.0f}, {0, 1, 1}},
    {{0, 0, 0}, {0, 0, 0}},              {{0, 0, 0}, {0, 0, 0}},
    {{0, 0, 0}, {0, 0, 0}},              {{0, 0, 0}, {0, 0, 0}}};
// Two triangles sharing the diagonal 0-2, both clockwise with x to the right and y up. Clockwise
// is the front face by default in Direct3D 11, so reversing the order would get the quad culled.
const uint16_t kQuadIndices[6] = {0, 1, 2, 0, 2, 3};
// Times 255 these are 100, 149, 237 and 255, the bytes IsClearColour looks for.
const float kClearColor[4] = {0.392156899f, 0.584313750f, 0.929411829f, 1.0f};

// Leaves the bind flags and CPU access at zero; each caller adds what its texture needs. The
// staging copies rely on getting the same size, format, mip count and sample count as their
// source, because CopyResource requires it.
D3D11_TEXTURE2D_DESC TextureDesc(UINT width, UINT height, DXGI_FORMAT format) {
  D3D11_TEXTURE2D_DESC d{};
  d.Width = width;
  d.Height = height;
  d.MipLevels = 1;
  d.ArraySize = 1;
  d.Format = format;
  d.SampleDesc = {1, 0};
  d.Usage = D3D11_USAGE_DEFAULT;
  return d;
}

// For constant buffers the byte count must be a multiple of 16.
D3D11_BUFFER_DESC BufferDesc(UINT bytes, UINT bind) {
  D3D11_BUFFER_DESC d{};
  d.ByteWidth = bytes;
  d.Usage = D3D11_USAGE_DEFAULT;
  d.BindFlags = bind;
  return d;
}

// Doubling the quad's corners gives x = ±3.54 and y = ±2, beyond the ±1 clip range, so every pixel
// of the probe target is covered whatever the scene's camera does.
const char kProbeVertex[] = R"(
float4 ProbeVertex(float3 position : POSITION) : SV_POSITION
{
    return float4(position.xy * 2.0f, 0.5f, 1.0f);
}
)";

// Column i returns the bits of sin (or cos) of argument i as four bytes.
const char kProbePixel[] = R"(
cbuffer ProbeArgs : register(b0)
{
    float4 args[512];
    uint cosine;
};
float4 ProbePixel(float4 pos : SV_POSITION) : SV_Target
{
    uint i = (uint)pos.x;
    float v = args[i / 4][i % 4];
    uint bits = cosine != 0 ? asuint(cos(v)) : asuint(sin(v));
    return float4(float(bits & 255u), float((bits >> 8) & 255u), float((bits >> 16) & 255u),
                  float(bits >> 24)) / 255.0f;
}
)";
// Must equal the 512 * 4 floats of args in ProbePixel. Pixel centres lie at i + 0.5 and the cast
// truncates to i, so column 5 reads args[1][1].
constexpr int kProbeWidth = 2048;

}  // namespace

// Returns a blob the caller must release, or null with *error filled in. *error is left alone on
// success.
ID3DBlob* CompileProgram(const char* source, const char* entry, const char* profile, std::string* error) {
  ID3DBlob* code = nullptr;
  ID3DBlob* messages = nullptr;
  HRESULT hr = D3DCompile(source, std::strlen(source), nullptr, nullptr, nullptr, entry, profile,
                          D3DCOMPILE_OPTIMIZATION_LEVEL3, 0, &code, &messages);
  if (FAILED(hr)) {
    *error = std::string("D3DCompile ") + entry + ": " +
             (messages != nullptr ? static_cast<const char*>(messages->GetBufferPointer()) : "(no text)");
  }
  // The compiler can also return messages, such as warnings, when it succeeds, so they are
  // released on both paths.
  ReleaseAndClear(messages);
  return code;
}

// Relies on members that were never created being null, as after a Start that stopped early or
// when no trig was requested. The context and device go last, after the objects made from them.
OffscreenScene::~OffscreenScene() {
  ReleaseAndClear(probeArgs_);
  ReleaseAndClear(probeShader_);
  ReleaseAndClear(probeStaging_);
  ReleaseAndClear(probeView_);
  ReleaseAndClear(probeTarget_);
  for (auto*& b : transformBuffers_) ReleaseAndClear(b);
  ReleaseAndClear(indexBuffer_);
  ReleaseAndClear(vertexBuffer_);
  ReleaseAndClear(inputLayout_);
  ReleaseAndClear(vertexShader_);
  ReleaseAndClear(pixelShader_);
  ReleaseAndClear(frameConstants_);
  ReleaseAndClear(staging_);
  ReleaseAndClear(depthView_);
  ReleaseAndClear(backBufferView_);
  ReleaseAndClear(backBuffer_);
  ReleaseAndClear(depthTexture_);
  ReleaseAndClear(depthState_);
  ReleaseAndClear(rasterState_);
  ReleaseAndClear(swapChain_);
  ReleaseAndClear(context_);
  ReleaseAndClear(device_);
}

// Objects made before a failure stay in the members for the destructor to release. Within each
// group a step runs only if the ones before it succeeded, so hr still holds the first failure when
// it is finally checked.
bool OffscreenScene::Start(int width, int height, std::string* error) {
  width_ = width;
  height_ = height;
  // Device set-up, as the program's, with no output window.
  DXGI_SWAP_CHAIN_DESC sd{};
  sd.BufferDesc.Width = static_cast<UINT>(width);
  sd.BufferDesc.Height = static_cast<UINT>(height);
  sd.BufferDesc.RefreshRate = {0, 1};
  sd.BufferDesc.Format = DXGI_FORMAT_R8G8B8A8_UNORM;
  sd.SampleDesc = {1, 0};
  sd.BufferUsage = DXGI_USAGE_RENDER_TARGET_OUTPUT;
  sd.BufferCount = 1;
  sd.OutputWindow = nullptr;
  sd.Windowed = TRUE;
  // Tried in order, highest first. The shaders are compiled for the 4_0 profiles, which even the
  // last level accepts, so the granted level needs no check.
  const D3D_FEATURE_LEVEL levels[] = {D3D_FEATURE_LEVEL_11_0, D3D_FEATURE_LEVEL_10_1, D3D_FEATURE_LEVEL_10_0};
  D3D_FEATURE_LEVEL granted{};
  HRESULT hr = D3D11CreateDeviceAndSwapChain(nullptr, D3D_DRIVER_TYPE_HARDWARE, nullptr, 0, levels, 3,
                                             D3D11_SDK_VERSION, &sd, &swapChain_, &device_, &granted,
                                             &context_);
  if (FAILED(hr)) {
    *error = "D3D11CreateDeviceAndSwapChain " + Hex(hr);
    return false;
  }
  hr = swapChain_->GetBuffer(0, IID_ID3D11Texture2D, reinterpret_cast<void**>(&backBuffer_));
  if (SUCCEEDED(hr)) hr = device_->CreateRenderTargetView(backBuffer_, nullptr, &backBufferView_);
  D3D11_TEXTURE2D_DESC stagingDesc = TextureDesc(width, height, DXGI_FORMAT_R8G8B8A8_UNORM);
  // The CPU cannot map the back buffer itself, so frames are copied into this texture, which may
  // have no bind flags.
  stagingDesc.Usage = D3D11_USAGE_STAGING;
  stagingDesc.CPUAccessFlags = D3D11_CPU_ACCESS_READ;
  if (SUCCEEDED(hr)) hr = device_->CreateTexture2D(&stagingDesc, nullptr, &staging_);
  D3D11_TEXTURE2D_DESC depthDesc = TextureDesc(width, height, DXGI_FORMAT_D24_UNORM_S8_UINT);
  depthDesc.BindFlags = D3D11_BIND_DEPTH_STENCIL;
  if (SUCCEEDED(hr)) hr = device_->CreateTexture2D(&depthDesc, nullptr, &depthTexture_);
  if (SUCCEEDED(hr)) hr = device_->CreateDepthStencilView(depthTexture_, nullptr, &depthView_);
  D3D11_DEPTH_STENCIL_DESC ds{};
  ds.DepthEnable = TRUE;
  ds.DepthWriteMask = D3D11_DEPTH_WRITE_MASK_ALL;
  ds.DepthFunc = D3D11_COMPARISON_LESS;
  if (SUCCEEDED(hr)) hr = device_->CreateDepthStencilState(&ds, &depthState_);
  D3D11_RASTERIZER_DESC rs{};
  rs.FillMode = D3D11_FILL_SOLID;
  rs.CullMode = D3D11_CULL_BACK;
  rs.DepthClipEnable = TRUE;
  if (SUCCEEDED(hr)) hr = device_->CreateRasterizerState(&rs, &rasterState_);
  if (FAILED(hr)) {
    *error = "device objects " + Hex(hr);
    return false;
  }
  viewport_ = {0.0f, 0.0f, static_cast<float>(width), static_cast<float>(height), 0.0f, 1.0f};

  // Scene content, as the program's.
  D3D11_SUBRESOURCE_DATA vertices{kQuadVertices, 0, 0}, indices{kQuadIndices, 0, 0};
  D3D11_BUFFER_DESC vb = BufferDesc(sizeof kQuadVertices, D3D11_BIND_VERTEX_BUFFER);
  D3D11_BUFFER_DESC ib = BufferDesc(sizeof kQuadIndices, D3D11_BIND_INDEX_BUFFER);
  // One 4x4 float matrix each: projection in slot 0, view in slot 1, world in slot 2.
  D3D11_BUFFER_DESC tb = BufferDesc(64, D3D11_BIND_CONSTANT_BUFFER);
  // Four 32-bit integers, in the order Draw packs them.
  D3D11_BUFFER_DESC fb = BufferDesc(16, D3D11_BIND_CONSTANT_BUFFER);
  hr = device_->CreateBuffer(&vb, &vertices, &vertexBuffer_);
  if (SUCCEEDED(hr)) hr = device_->CreateBuffer(&ib, &indices, &indexBuffer_);
  for (auto*& b : transformBuffers_) {
    if (SUCCEEDED(hr)) hr = device_->CreateBuffer(&tb, nullptr, &b);
  }
  if (SUCCEEDED(hr)) hr = device_->CreateBuffer(&fb, nullptr, &frameConstants_);
  if (FAILED(hr)) {
    *error = "buffers " + Hex(hr);
    return false;
  }
  // Bound once here and not again in Draw, so whoever takes pixel slot 0 has to put this buffer
  // back.
  context_->PSSetConstantBuffers(0, 1, &frameConstants_);

  ID3DBlob* vs = CompileProgram(g_VertexShaderSource, "SimpleVertexShader", "vs_4_0", error);
  if (vs == nullptr) return false;
  const D3D11_INPUT_ELEMENT_DESC layout[] = {
      {"POSITION", 0, DXGI_FORMAT_R32G32B32_FLOAT, 0, 0, D3D11_INPUT_PER_VERTEX_DATA, 0},
      {"COLOR", 0, DXGI_FORMAT_R32G32B32_FLOAT, 0, 12, D3D11_INPUT_PER_VERTEX_DATA, 0}};
  hr = device_->CreateVertexShader(vs->GetBufferPointer(), vs->GetBufferSize(), nullptr, &vertexShader_);
  if (SUCCEEDED(hr)) {
    // The layout is checked against the input signature in the compiled vertex shader, so the blob
    // must live until this call is done.
    hr = device_->CreateInputLayout(layout, 2, vs->GetBufferPointer(), vs->GetBufferSize(), &inputLayout_);
  }
  vs->Release();
  ID3DBlob* ps = CompileProgram(g_PixelShaderSource, "SimplePixelShader", "ps_4_0", error);
  if (ps == nullptr) return false;
  // hr may still carry a vertex shader or layout failure; skipping this step keeps that code for
  // the report below.
  if (SUCCEEDED(hr)) {
    hr = device_->CreatePixelShader(ps->GetBufferPointer(), ps->GetBufferSize(), nullptr, &pixelShader_);
  }
  ps->Release();
  if (FAILED(hr)) {
    *error = "shader objects " + Hex(hr);
    return false;
  }

  // The angle is 45 degrees in radians. The projection depends only on the frame size, so it is
  // uploaded once, while Draw uploads view and world for each frame. The height must not be zero.
  const float aspect = static_cast<float>(width) / static_cast<float>(height);
  const Matrix4x4 projection = ProjectionFromVerticalFov(0.785398185f, aspect, 0.1f, 100.0f);
  context_->UpdateSubresource(transformBuffers_[0], 0, nullptr, &projection, 0, 0);
  return true;
}

// Accepts only the back buffer or the probe target, since the staging texture is picked by
// comparing pointers. *frame is untouched if mapping fails.
bool OffscreenScene::ReadBack(ID3D11Texture2D* texture, Rgba8Frame* frame, std::string* error) {
  D3D11_TEXTURE2D_DESC desc;
  texture->GetDesc(&desc);
  ID3D11Texture2D* staging = texture == backBuffer_ ? staging_ : probeStaging_;
  context_->CopyResource(staging, texture);
  D3D11_MAPPED_SUBRESOURCE mapped{};
  // Without the do-not-wait flag, Map blocks until the GPU has finished drawing and copying.
  HRESULT hr = context_->Map(staging, 0, D3D11_MAP_READ, 0, &mapped);
  if (FAILED(hr)) {
    *error = "Map " + Hex(hr);
    return false;
  }
  frame->width = static_cast<int>(desc.Width);
  frame->height = static_cast<int>(desc.Height);
  frame->pixels.resize(size_t(desc.Width) * desc.Height * 4);
  // The driver may pad rows, so they are copied one by one into a packed frame. With a width of
  // 100 and a pitch of 512, row 3 is read from byte 1536 and written at byte 1200.
  for (UINT y = 0; y < desc.Height; ++y) {
    std::memcpy(&frame->pixels[size_t(y) * desc.Width * 4],
                static_cast<const uint8_t*>(mapped.pData) + size_t(y) * mapped.RowPitch, desc.Width * 4);
  }
  context_->Unmap(staging, 0);
  return true;
}

bool OffscreenScene::Draw(int32_t time, int32_t sizex, int32_t sizey, int32_t count, Rgba8Frame* frame,
                          std::string* error) {
  // The frame loop's upload, then UpdateTransforms and DrawFrame.
  const int32_t constants[4] = {time, sizex, sizey, count};
  context_->UpdateSubresource(frameConstants_, 0, nullptr, constants, 4, 4);
  // The eye is 2.4 in front of the quad's plane at z = -1. Half the visible height there is 2.4 *
  // tan(22.5°) = 0.994, just under the quad's 1.0; at 16:9 half the width is 1.767, just under
  // 1.77. Wider frames show the clear colour at the sides.
  const Matrix4x4 view = ViewFromEyeDirection({0.0f, 0.0f, -3.4f, 1.0f}, {0.0f, 0.0f, 3.4f, 0.0f},
                                              {0.0f, 1.0f, 0.0f, 0.0f});
  context_->UpdateSubresource(transformBuffers_[1], 0, nullptr, &view, 0, 0);
  // The angle is zero, so the quad is not turned; the second factor converts degrees to radians.
  const Matrix4x4 world = RotationFromAxis({0.0f, 1.0f, 1.0f, 0.0f}, 0.0f * 0.017453292f);
  context_->UpdateSubresource(transformBuffers_[2], 0, nullptr, &world, 0, 0);

  context_->ClearRenderTargetView(backBufferView_, kClearColor);
  // The depth test is LESS, so without this clear the quad would fail against its own equal depth
  // from the previous frame.
  context_->ClearDepthStencilView(depthView_, D3D11_CLEAR_DEPTH | D3D11_CLEAR_STENCIL, 1.0f, 0);
  const UINT stride = sizeof(QuadVertex), offset = 0;
  context_->IASetVertexBuffers(0, 1, &vertexBuffer_, &stride, &offset);
  context_->IASetInputLayout(inputLayout_);
  context_->IASetIndexBuffer(indexBuffer_, DXGI_FORMAT_R16_UINT, 0);
  context_->IASetPrimitiveTopology(D3D11_PRIMITIVE_TOPOLOGY_TRIANGLELIST);
  context_->VSSetShader(vertexShader_, nullptr, 0);
  context_->VSSetConstantBuffers(0, 3, transformBuffers_);
  context_->RSSetState(rasterState_);
  context_->RSSetViewports(1, &viewport_);
  context_->PSSetShader(pixelShader_, nullptr, 0);
  context_->OMSetRenderTargets(1, &backBufferView_, depthView_);
  context_->OMSetDepthStencilState(depthState_, 1);
  context_->DrawIndexed(6, 0, 0);
  HRESULT hr = swapChain_->Present(1, 0);
  if (FAILED(hr)) {
    *error = "Present " + Hex(hr);
    return false;
  }
  return ReadBack(backBuffer_, frame, error);
}

// The shader is created last, so a non-null probeShader_ means the target, staging texture and
// argument buffer exist as well.
bool OffscreenScene::StartProbe(std::string* error) {
  if (probeShader_ != nullptr) return true;
  D3D11_TEXTURE2D_DESC td = TextureDesc(kProbeWidth, 1, DXGI_FORMAT_R8G8B8A8_UNORM);
  td.BindFlags = D3D11_BIND_RENDER_TARGET;
  HRESULT hr = device_->CreateTexture2D(&td, nullptr, &probeTarget_);
  if (SUCCEEDED(hr)) hr = device_->CreateRenderTargetView(probeTarget_, nullptr, &probeView_);
  // The same description is reused for the staging twin, which must drop the render target flag.
  td.BindFlags = 0;
  td.Usage = D3D11_USAGE_STAGING;
  td.CPUAccessFlags = D3D11_CPU_ACCESS_READ;
  if (SUCCEEDED(hr)) hr = device_->CreateTexture2D(&td, nullptr, &probeStaging_);
  // 2048 floats plus one 16-byte register for the cosine flag, 8208 bytes in total.
  D3D11_BUFFER_DESC args = BufferDesc(kProbeWidth * 4 + 16, D3D11_BIND_CONSTANT_BUFFER);
  if (SUCCEEDED(hr)) hr = device_->CreateBuffer(&args, nullptr, &probeArgs_);
  if (FAILED(hr)) {
    *error = "probe objects " + Hex(hr);
    return false;
  }
  ID3DBlob* ps = CompileProgram(kProbePixel, "ProbePixel", "ps_4_0", error);
  if (ps == nullptr) return false;
  hr = device_->CreatePixelShader(ps->GetBufferPointer(), ps->GetBufferSize(), nullptr, &probeShader_);
  ps->Release();
  if (FAILED(hr)) {
    *error = "probe shader " + Hex(hr);
    return false;
  }
  return true;
}

// On success *results holds one value per argument, in the same order, with the exact bits the
// shader produced. An empty args gives an empty result. If a later block fails, the values of
// earlier blocks remain in *results, so check the return value first.
bool OffscreenScene::EvaluateTrig(bool cosine, const std::vector<float>& args, std::vector<float>* results,
                                  std::string* error) {
  if (!StartProbe(error)) return false;
  ID3DBlob* vs = CompileProgram(kProbeVertex, "ProbeVertex", "vs_4_0", error);
  if (vs == nullptr) return false;
  ID3D11VertexShader* probeVertex = nullptr;
  ID3D11InputLayout* probeLayout = nullptr;
  const D3D11_INPUT_ELEMENT_DESC element = {"POSITION", 0, DXGI_FORMAT_R32G32B32_FLOAT, 0, 0,
                                            D3D11_INPUT_PER_VERTEX_DATA, 0};
  HRESULT hr = device_->CreateVertexShader(vs->GetBufferPointer(), vs->GetBufferSize(), nullptr, &probeVertex);
  if (SUCCEEDED(hr)) hr = device_->CreateInputLayout(&element, 1, vs->GetBufferPointer(), vs->GetBufferSize(), &probeLayout);
  vs->Release();
  if (FAILED(hr)) {
    *error = "probe vertex program " + Hex(hr);
    ReleaseAndClear(probeVertex);
    return false;
  }
  results->clear();
  bool ok = true;
  // One draw handles up to 2048 arguments; 5000 take three draws of 2048, 2048 and 904.
  for (size_t first = 0; ok && first < args.size(); first += kProbeWidth) {
    // Always the full buffer size, since the update below reads all 8208 bytes even when the last
    // block is short.
    std::vector<uint32_t> block(kProbeWidth + 4, 0);
    size_t n = std::min<size_t>(kProbeWidth, args.size() - first);
    std::memcpy(block.data(), &args[first], n * sizeof(float));
    // Word 2048 is byte 8192, directly after args[512], where the shader reads cosine.
    block[kProbeWidth] = cosine ? 1u : 0u;
    context_->UpdateSubresource(probeArgs_, 0, nullptr, block.data(), 0, 0);
    const float black[4] = {0, 0, 0, 0};
    context_->ClearRenderTargetView(probeView_, black);
    // The stride still spans the whole QuadVertex; the probe's layout reads the position and steps
    // over the color.
    const UINT stride = sizeof(QuadVertex), offset = 0;
    context_->IASetVertexBuffers(0, 1, &vertexBuffer_, &stride, &offset);
    context_->IASetInputLayout(probeLayout);
    context_->IASetIndexBuffer(indexBuffer_, DXGI_FORMAT_R16_UINT, 0);
    context_->IASetPrimitiveTopology(D3D11_PRIMITIVE_TOPOLOGY_TRIANGLELIST);
    context_->VSSetShader(probeVertex, nullptr, 0);
    // Null selects the default state, which also culls back faces, so the quad's clockwise order
    // matters here too.
    context_->RSSetState(nullptr);
    const D3D11_VIEWPORT vp = {0.0f, 0.0f, static_cast<float>(kProbeWidth), 1.0f, 0.0f, 1.0f};
    context_->RSSetViewports(1, &vp);
    context_->PSSetShader(probeShader_, nullptr, 0);
    // This displaces the scene's frame constants, which are bound again after the loop. The other
    // state set here is replaced by the next Draw.
    context_->PSSetConstantBuffers(0, 1, &probeArgs_);
    context_->OMSetRenderTargets(1, &probeView_, nullptr);
    context_->OMSetDepthStencilState(nullptr, 0);
    context_->DrawIndexed(6, 0, 0);
    Rgba8Frame out;
    ok = ReadBack(probeTarget_, &out, error);
    for (size_t i = 0; ok && i < n; ++i) {
      const uint8_t* p = out.at(static_cast<int>(i), 0);
      // Undoes the byte split in ProbePixel, lowest byte in red. Each byte divided by 255 survives
      // the 8-bit UNORM target exactly: 1.0f, 0x3f800000, arrives as 0, 0, 128, 63.
      uint32_t bits = uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
      float value;
      std::memcpy(&value, &bits, sizeof value);
      results->push_back(value);
    }
  }
  // Back to the scene's bindings.
  context_->PSSetConstantBuffers(0, 1, &frameConstants_);
  // The context keeps its own references to both objects while they are bound, so releasing them
  // here is fine.
  probeLayout->Release();
  probeVertex->Release();
  return ok;
}
