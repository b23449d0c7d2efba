/*
 * Gives the render tests their shared tools: compiling HLSL, sizing the program's window, drawing
 * and reading back frames, and asking the GPU for sines and cosines. The program-side helpers work
 * on the global window and device, while the trig probe builds a device of its own on first use.
 * An Evaluate call packs arguments into a constant buffer, draws a one-pixel-high target in which
 * each column computes one result, and rebuilds the floats from the colour bytes. Both texture
 * reads, the probe's and the program's, go through ReadTexture.
 */
#include "render_support.h"

#include <d3dcompiler.h>

#include <SDL.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "app.h"
#include "frame_clock.h"
#include "offscreen_renderer.h"
#include "sdl_windowing.h"

namespace {

// The cast to unsigned makes a failing, negative HRESULT print as its usual eight digits, so
// E_FAIL gives 0x80004005; with the prefix and terminator that takes 11 of the 16 bytes.
std::string Hex(HRESULT hr) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%08x", static_cast<unsigned>(hr));
  return text;
}

// A full-target quad in clip space, clockwise.
const float kProbeCorners[4][3] = {{-1, -1, 0.5f}, {-1, 1, 0.5f}, {1, 1, 0.5f}, {1, -1, 0.5f}};
// Two triangles sharing the diagonal from corner 0 to corner 2. Both keep the clockwise winding,
// which the default rasterizer state treats as front-facing; reversed, they would be culled and
// the target would stay black.
const uint16_t kProbeIndices[6] = {0, 1, 2, 0, 2, 3};

const char kProbeVertex[] = R"(
float4 ProbeVertex(float3 position : POSITION) : SV_POSITION
{
    return float4(position, 1.0f);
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
// Arguments per draw, and the target's width. It must equal the 512 * 4 floats of the shader's
// args array: column 5 has its centre at 5.5, truncates to i = 5 and reads args[1][1].
constexpr int kProbeWidth = 2048;

bool ReadTexture(ID3D11Device* device, ID3D11DeviceContext* context, ID3D11Texture2D* texture,
                 Rgba8Frame* frame, std::string* error) {
  D3D11_TEXTURE2D_DESC desc;
  texture->GetDesc(&desc);
  frame->width = static_cast<int>(desc.Width);
  frame->height = static_cast<int>(desc.Height);
  // Widening to size_t before multiplying keeps the byte count from wrapping in 32 bits. Four
  // bytes per pixel are assumed whatever format the description reports.
  frame->pixels.assign(size_t(desc.Width) * desc.Height * 4, 0);
  return ReadBackTexture(device, context, texture, frame->pixels.data(), error);
}

}  // namespace

ID3DBlob* CompileProgram(const char* source, const char* entry, const char* profile, std::string* error) {
  ID3DBlob* code = nullptr;
  ID3DBlob* messages = nullptr;
  HRESULT hr = D3DCompile(source, std::strlen(source), nullptr, nullptr, nullptr, entry, profile,
                          D3DCOMPILE_OPTIMIZATION_LEVEL3, 0, &code, &messages);
  // Only a failure writes *error; messages can also hold warnings after a successful compile, and
  // those are dropped. On failure code is still null, which is what callers test.
  if (FAILED(hr)) {
    *error = std::string("D3DCompile ") + entry + ": " +
             (messages != nullptr ? static_cast<const char*>(messages->GetBufferPointer()) : "(no text)");
  }
  SafeRelease(messages);
  return code;
}

bool SizeProgramWindow(int width, int height, std::string* error) {
  // An existing window is resized first; with no window yet, the size is only passed on to
  // PrepareOffscreenWindow, whose result decides the outcome in both cases.
  if (g_WindowHandle != nullptr) {
    SDL_Window* window = brimora::sdl::SdlWindowOf(g_WindowHandle);
    if (window == nullptr) {
      *error = "the program's window has no SDL window";
      return false;
    }
    SDL_SetWindowSize(window, width, height);
  }
  return PrepareOffscreenWindow(width, height, error);
}

bool DrawProgramFrame(int32_t time, int32_t sizex, int32_t sizey, int32_t count, int width, int height,
                      Rgba8Frame* frame, std::string* error) {
  frame->width = width;
  frame->height = height;
  frame->pixels.assign(size_t(width) * height * 4, 0);
  return RenderOffscreenFrame(FrameConstants{time, sizex, sizey, count}, frame->pixels.data(), error);
}

bool ReadProgramTexture(ID3D11Texture2D* texture, Rgba8Frame* frame, std::string* error) {
  return ReadTexture(g_d3dDevice, g_d3dDeviceContext, texture, frame, error);
}

bool TrigProbe::Start(std::string* error) {
  // The pixel shader is the last object created and is reset if its stage fails, so a non-null one
  // means that everything else is ready.
  if (pixelShader_ != nullptr) return true;
  const D3D_FEATURE_LEVEL level = D3D_FEATURE_LEVEL_11_0;
  HRESULT hr = D3D11CreateDevice(nullptr, D3D_DRIVER_TYPE_HARDWARE, nullptr, 0, &level, 1, D3D11_SDK_VERSION,
                                 Out<ID3D11Device>(device_), nullptr, Out<ID3D11DeviceContext>(context_));
  D3D11_TEXTURE2D_DESC td{};
  td.Width = kProbeWidth;
  td.Height = 1;
  td.MipLevels = 1;
  td.ArraySize = 1;
  td.Format = DXGI_FORMAT_R8G8B8A8_UNORM;
  td.SampleDesc = {1, 0};
  td.BindFlags = D3D11_BIND_RENDER_TARGET;
  // From here each step runs only if the previous ones succeeded, so hr keeps the first failure
  // for the message.
  if (SUCCEEDED(hr)) hr = device_->CreateTexture2D(&td, nullptr, Out<ID3D11Texture2D>(target_));
  if (SUCCEEDED(hr)) hr = device_->CreateRenderTargetView(target_.get(), nullptr, Out<ID3D11RenderTargetView>(view_));
  const D3D11_BUFFER_DESC vb{sizeof kProbeCorners, D3D11_USAGE_DEFAULT, D3D11_BIND_VERTEX_BUFFER, 0, 0, 0};
  const D3D11_BUFFER_DESC ib{sizeof kProbeIndices, D3D11_USAGE_DEFAULT, D3D11_BIND_INDEX_BUFFER, 0, 0, 0};
  // 2048 floats take 8192 bytes; the cosine flag follows them and is padded to a full 16-byte
  // register, giving 8208.
  const D3D11_BUFFER_DESC cb{kProbeWidth * 4 + 16, D3D11_USAGE_DEFAULT, D3D11_BIND_CONSTANT_BUFFER, 0, 0, 0};
  const D3D11_SUBRESOURCE_DATA corners{kProbeCorners, 0, 0}, indices{kProbeIndices, 0, 0};
  if (SUCCEEDED(hr)) hr = device_->CreateBuffer(&vb, &corners, Out<ID3D11Buffer>(vertices_));
  if (SUCCEEDED(hr)) hr = device_->CreateBuffer(&ib, &indices, Out<ID3D11Buffer>(indices_));
  if (SUCCEEDED(hr)) hr = device_->CreateBuffer(&cb, nullptr, Out<ID3D11Buffer>(args_));
  if (FAILED(hr)) {
    *error = "probe objects " + Hex(hr);
    return false;
  }
  ID3DBlob* vs = CompileProgram(kProbeVertex, "ProbeVertex", "vs_4_0", error);
  if (vs == nullptr) return false;
  const D3D11_INPUT_ELEMENT_DESC element = {"POSITION", 0, DXGI_FORMAT_R32G32B32_FLOAT, 0, 0,
                                            D3D11_INPUT_PER_VERTEX_DATA, 0};
  hr = device_->CreateVertexShader(vs->GetBufferPointer(), vs->GetBufferSize(), nullptr,
                                  Out<ID3D11VertexShader>(vertexShader_));
  // The layout is checked against the vertex shader's input signature, so the bytecode blob must
  // stay alive until this call is done.
  if (SUCCEEDED(hr)) hr = device_->CreateInputLayout(&element, 1, vs->GetBufferPointer(), vs->GetBufferSize(),
                                                    Out<ID3D11InputLayout>(layout_));
  vs->Release();
  ID3DBlob* ps = CompileProgram(kProbePixel, "ProbePixel", "ps_4_0", error);
  if (ps == nullptr) return false;
  if (SUCCEEDED(hr)) hr = device_->CreatePixelShader(ps->GetBufferPointer(), ps->GetBufferSize(), nullptr,
                                                    Out<ID3D11PixelShader>(pixelShader_));
  ps->Release();
  if (FAILED(hr)) {
    *error = "probe programs " + Hex(hr);
    pixelShader_.reset();
    return false;
  }
  return true;
}

bool TrigProbe::Evaluate(bool cosine, const std::vector<float>& args, std::vector<float>* results,
                         std::string* error) {
  if (!Start(error)) return false;
  results->clear();
  // Works in blocks of up to 2048 and appends in argument order: 5000 arguments take three draws,
  // of 2048, 2048 and 904. An empty list draws nothing and succeeds. If a later block fails,
  // results still holds the earlier ones.
  for (size_t first = 0; first < args.size(); first += kProbeWidth) {
    // Always the buffer's full size, since the update below copies all 8208 bytes even when the
    // last block is short; unused arguments stay 0.
    std::vector<uint32_t> block(kProbeWidth + 4, 0);
    const size_t n = std::min<size_t>(kProbeWidth, args.size() - first);
    std::memcpy(block.data(), &args[first], n * sizeof(float));
    block[kProbeWidth] = cosine ? 1u : 0u;
    context_->UpdateSubresource(args_.get(), 0, nullptr, block.data(), 0, 0);
    const float black[4] = {0, 0, 0, 0};
    context_->ClearRenderTargetView(view_.get(), black);
    const UINT stride = sizeof kProbeCorners[0], offset = 0;
    ID3D11Buffer* const vertices = vertices_.get();
    context_->IASetVertexBuffers(0, 1, &vertices, &stride, &offset);
    context_->IASetInputLayout(layout_.get());
    context_->IASetIndexBuffer(indices_.get(), DXGI_FORMAT_R16_UINT, 0);
    context_->IASetPrimitiveTopology(D3D11_PRIMITIVE_TOPOLOGY_TRIANGLELIST);
    context_->VSSetShader(vertexShader_.get(), nullptr, 0);
    const D3D11_VIEWPORT vp = {0.0f, 0.0f, static_cast<float>(kProbeWidth), 1.0f, 0.0f, 1.0f};
    context_->RSSetViewports(1, &vp);
    context_->PSSetShader(pixelShader_.get(), nullptr, 0);
    ID3D11Buffer* const args = args_.get();
    context_->PSSetConstantBuffers(0, 1, &args);
    ID3D11RenderTargetView* const view = view_.get();
    context_->OMSetRenderTargets(1, &view, nullptr);
    context_->DrawIndexed(6, 0, 0);
    Rgba8Frame out;
    if (!ReadTexture(device_.get(), context_.get(), target_.get(), &out, error)) return false;
    for (size_t i = 0; i < n; ++i) {
      const uint8_t* p = out.at(static_cast<int>(i), 0);
      // Undoes the shader's split, lowest byte in red. The bits of 1.0f, 0x3f800000, arrive as R
      // 0, G 0, B 128, A 63. Dividing by 255 in the shader and storing as UNORM returns each byte
      // exactly, so no precision is lost.
      const uint32_t bits = uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
      float value;
      std::memcpy(&value, &bits, sizeof value);
      results->push_back(value);
    }
  }
  return true;
}

TrigProbe& SharedTrigProbe() {
  // Created on the first call and deliberately not deleted, so its destructor does not run during
  // process exit. The device itself waits for the first Evaluate.
  static TrigProbe* const probe = new TrigProbe;
  return *probe;
}
