// The capture draws with the program's LoadSceneContent, UpdateTransforms and
// DrawFrame, which work on the program's process-wide graphics objects. This
// file creates the device-level objects itself instead of calling
// SetUpDevice, for two reasons:
//  - SetUpDevice looks up the display's refresh rate through DXGI, and a
//    machine with no display has no output to ask (the query ends the
//    process). A capture is not paced by a display, so its swap chain gets the
//    rate 0/1, as SetUpDevice itself uses when no mode matches.
//  - DrawFrame draws into g_d3dBackBufferView and then presents. Here that view
//    belongs to a texture of the capture's own, which presenting leaves alone
//    (a swap chain's buffer may be discarded by Present), and which is copied
//    into a staging texture and read back after each frame.
// The swap chain is asked for with no output window first: our Vulkan layer
// then makes an offscreen one whose Present only submits the frame, and needs
// no display. Direct3D on Windows refuses that, and the capture falls back to
// the program's window, created hidden.
// The other descriptions (depth buffer, depth and rasterizer states, viewport)
// are those of SetUpDevice, so the pipeline is the demo's.
#include "offscreen_renderer.h"

#include <windows.h>
#include <d3d11.h>
#include <dxgi.h>

#include <cstdio>
#include <cstring>

#include "app.h"
#include "matrix_math.h"

namespace {

ID3D11Texture2D* g_CaptureTarget = nullptr;   // what DrawFrame draws into
ID3D11Texture2D* g_CaptureStaging = nullptr;  // CPU-readable copy of it
int32_t g_CaptureWidth = 0;
int32_t g_CaptureHeight = 0;

std::string HresultText(const char* what, HRESULT hr) {
  char text[96];
  std::snprintf(text, sizeof text, "%s failed (HRESULT 0x%08X)", what, static_cast<unsigned>(hr));
  return text;
}

template <typename T>
void ReleaseAndClear(T*& object) {
  if (object != nullptr) {
    object->Release();
    object = nullptr;
  }
}

D3D11_TEXTURE2D_DESC TextureDesc(int32_t width, int32_t height, DXGI_FORMAT format) {
  D3D11_TEXTURE2D_DESC desc;
  std::memset(&desc, 0, sizeof desc);
  desc.Width = static_cast<UINT>(width);
  desc.Height = static_cast<UINT>(height);
  desc.MipLevels = 1;
  desc.ArraySize = 1;
  desc.Format = format;
  desc.SampleDesc.Count = 1;
  desc.SampleDesc.Quality = 0;
  desc.Usage = D3D11_USAGE_DEFAULT;
  return desc;
}

bool CreateDeviceObjects(int32_t width, int32_t height, std::string* error) {
  DXGI_SWAP_CHAIN_DESC swapDesc;
  std::memset(&swapDesc, 0, sizeof swapDesc);
  swapDesc.BufferDesc.Width = static_cast<UINT>(width);
  swapDesc.BufferDesc.Height = static_cast<UINT>(height);
  swapDesc.BufferDesc.RefreshRate.Numerator = 0;
  swapDesc.BufferDesc.RefreshRate.Denominator = 1;
  swapDesc.BufferDesc.Format = DXGI_FORMAT_R8G8B8A8_UNORM;
  swapDesc.SampleDesc.Count = 1;
  swapDesc.BufferUsage = DXGI_USAGE_RENDER_TARGET_OUTPUT;
  swapDesc.BufferCount = 1;
  swapDesc.Windowed = TRUE;
  swapDesc.SwapEffect = DXGI_SWAP_EFFECT_DISCARD;

  const D3D_FEATURE_LEVEL levels[] = {D3D_FEATURE_LEVEL_11_0, D3D_FEATURE_LEVEL_10_1, D3D_FEATURE_LEVEL_10_0};
  D3D_FEATURE_LEVEL granted;
  HRESULT hr = E_FAIL;
  for (HWND window : {static_cast<HWND>(nullptr), g_WindowHandle}) {
    swapDesc.OutputWindow = window;
    hr = D3D11CreateDeviceAndSwapChain(nullptr, D3D_DRIVER_TYPE_HARDWARE, nullptr, 0, levels, 3, D3D11_SDK_VERSION,
                                       &swapDesc, &g_dxgiSwapChain, &g_d3dDevice, &granted, &g_d3dDeviceContext);
    if (SUCCEEDED(hr)) break;
  }
  if (FAILED(hr)) {
    *error = HresultText("creating the Direct3D 11 device", hr);
    return false;
  }

  D3D11_TEXTURE2D_DESC targetDesc = TextureDesc(width, height, DXGI_FORMAT_R8G8B8A8_UNORM);
  targetDesc.BindFlags = D3D11_BIND_RENDER_TARGET;
  hr = g_d3dDevice->CreateTexture2D(&targetDesc, nullptr, &g_CaptureTarget);
  if (SUCCEEDED(hr)) hr = g_d3dDevice->CreateRenderTargetView(g_CaptureTarget, nullptr, &g_d3dBackBufferView);
  if (FAILED(hr)) {
    *error = HresultText("creating the offscreen render target", hr);
    return false;
  }

  D3D11_TEXTURE2D_DESC stagingDesc = TextureDesc(width, height, DXGI_FORMAT_R8G8B8A8_UNORM);
  stagingDesc.Usage = D3D11_USAGE_STAGING;
  stagingDesc.CPUAccessFlags = D3D11_CPU_ACCESS_READ;
  hr = g_d3dDevice->CreateTexture2D(&stagingDesc, nullptr, &g_CaptureStaging);
  if (FAILED(hr)) {
    *error = HresultText("creating the read-back texture", hr);
    return false;
  }

  D3D11_TEXTURE2D_DESC depthDesc = TextureDesc(width, height, DXGI_FORMAT_D24_UNORM_S8_UINT);
  depthDesc.BindFlags = D3D11_BIND_DEPTH_STENCIL;
  hr = g_d3dDevice->CreateTexture2D(&depthDesc, nullptr, &g_d3dDepthTexture);
  if (SUCCEEDED(hr)) hr = g_d3dDevice->CreateDepthStencilView(g_d3dDepthTexture, nullptr, &g_d3dDepthView);
  if (FAILED(hr)) {
    *error = HresultText("creating the depth buffer", hr);
    return false;
  }

  D3D11_DEPTH_STENCIL_DESC depthState;
  std::memset(&depthState, 0, sizeof depthState);
  depthState.DepthEnable = TRUE;
  depthState.DepthWriteMask = D3D11_DEPTH_WRITE_MASK_ALL;
  depthState.DepthFunc = D3D11_COMPARISON_LESS;
  depthState.StencilEnable = FALSE;
  g_d3dDevice->CreateDepthStencilState(&depthState, &g_d3dDepthState);

  D3D11_RASTERIZER_DESC rasterDesc;
  std::memset(&rasterDesc, 0, sizeof rasterDesc);
  rasterDesc.FillMode = D3D11_FILL_SOLID;
  rasterDesc.CullMode = D3D11_CULL_BACK;
  rasterDesc.FrontCounterClockwise = FALSE;
  rasterDesc.DepthClipEnable = TRUE;
  hr = g_d3dDevice->CreateRasterizerState(&rasterDesc, &g_d3dRasterState);
  if (FAILED(hr)) {
    *error = HresultText("creating the rasterizer state", hr);
    return false;
  }

  g_ScreenViewport.TopLeftX = 0.0f;
  g_ScreenViewport.TopLeftY = 0.0f;
  g_ScreenViewport.Width = static_cast<float>(width);
  g_ScreenViewport.Height = static_cast<float>(height);
  g_ScreenViewport.MinDepth = 0.0f;
  g_ScreenViewport.MaxDepth = 1.0f;
  return true;
}

}  // namespace

bool StartOffscreenRenderer(int32_t width, int32_t height, std::string* error) {
  g_CaptureWidth = width;
  g_CaptureHeight = height;
  g_ScreenWidth = width;
  g_ScreenHeight = height;
  // The program's own window, never shown: LoadSceneContent takes the aspect
  // of the projection from its client area, and the swap chain needs a window.
  if (CreateAppWindow(nullptr, SW_HIDE) != 0) {
    *error = "cannot create the (hidden) window that the graphics device needs";
    return false;
  }
  if (!CreateDeviceObjects(width, height, error)) return false;
  if (!LoadSceneContent()) {
    *error = "loading the scene content (buffers and shader programs) failed";
    return false;
  }
  return true;
}

bool RenderOffscreenFrame(const FrameConstants& constants, unsigned char* rgba, std::string* error) {
  // What the frame loop does for every frame, then a copy of the picture.
  g_d3dDeviceContext->UpdateSubresource(g_d3dFrameConstantBuffer, 0, nullptr, &constants, 4, 4);
  UpdateTransforms();
  DrawFrame();

  g_d3dDeviceContext->CopyResource(g_CaptureStaging, g_CaptureTarget);
  D3D11_MAPPED_SUBRESOURCE mapped;
  const HRESULT hr = g_d3dDeviceContext->Map(g_CaptureStaging, 0, D3D11_MAP_READ, 0, &mapped);
  if (FAILED(hr)) {
    *error = HresultText("reading back the frame", hr);
    return false;
  }
  const size_t rowBytes = static_cast<size_t>(g_CaptureWidth) * 4;
  for (int32_t y = 0; y < g_CaptureHeight; ++y) {
    std::memcpy(rgba + rowBytes * static_cast<size_t>(y),
                static_cast<const unsigned char*>(mapped.pData) + static_cast<size_t>(mapped.RowPitch) * static_cast<size_t>(y),
                rowBytes);
  }
  g_d3dDeviceContext->Unmap(g_CaptureStaging, 0);
  return true;
}

void StopOffscreenRenderer() {
  if (g_d3dDevice != nullptr) ReleaseSceneContent();
  ReleaseAndClear(g_CaptureStaging);
  ReleaseAndClear(g_CaptureTarget);
  ReleaseDevice();  // also the view on the capture's target, held in g_d3dBackBufferView
  // The hidden window goes with the process.
}
