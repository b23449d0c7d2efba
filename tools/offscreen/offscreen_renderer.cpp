// The device-level objects are the program's, made by its own creation steps;
// only the swap chain's output and the colour target differ from SetUpDevice:
//  - SetUpDevice looks up the display's refresh rate through DXGI, and a
//    machine with no display has no output to ask (the query ends the
//    process). An offscreen frame is not paced by a display, so the swap
//    chain gets the rate 0/1, as SetUpDevice itself uses when no mode matches.
//  - The swap chain is asked for with no output window first: our Vulkan
//    layer then makes an offscreen one whose Present only submits the frame,
//    and needs no display. Direct3D on Windows refuses that, and the renderer
//    falls back to the program's window, created hidden.
//  - DrawFrame draws into g_d3dBackBufferView and then presents. Here that
//    view belongs to a texture of the renderer's own, which presenting leaves
//    alone (a swap chain's buffer may be discarded by Present), and which is
//    copied into a staging texture and read back after each frame.
#include "offscreen_renderer.h"

#include <windows.h>
#include <d3d11.h>
#include <dxgi.h>

#include <cstdio>
#include <cstring>

#include "app.h"
#ifndef _WIN32
#include "sdl_windowing.h"
#include "sdl_xaudio2.h"
#endif

namespace {

ID3D11Texture2D* g_OffscreenTarget = nullptr;   // what DrawFrame draws into
ID3D11Texture2D* g_OffscreenStaging = nullptr;  // CPU-readable copy of it

std::string HresultText(const char* what, HRESULT hr) {
  char text[96];
  std::snprintf(text, sizeof text, "%s failed (HRESULT 0x%08X)", what, static_cast<unsigned>(hr));
  return text;
}

// A texture like `texture` that the CPU can map for reading.
HRESULT CreateStagingCopy(ID3D11Device* device, ID3D11Texture2D* texture, ID3D11Texture2D** staging) {
  D3D11_TEXTURE2D_DESC desc;
  texture->GetDesc(&desc);
  desc.Usage = D3D11_USAGE_STAGING;
  desc.BindFlags = 0;
  desc.CPUAccessFlags = D3D11_CPU_ACCESS_READ;
  desc.MiscFlags = 0;
  return device->CreateTexture2D(&desc, nullptr, staging);
}

bool CopyMapped(ID3D11DeviceContext* context, ID3D11Texture2D* staging, ID3D11Texture2D* texture,
                unsigned char* rgba, std::string* error) {
  D3D11_TEXTURE2D_DESC desc;
  texture->GetDesc(&desc);
  context->CopyResource(staging, texture);
  D3D11_MAPPED_SUBRESOURCE mapped;
  const HRESULT hr = context->Map(staging, 0, D3D11_MAP_READ, 0, &mapped);
  if (FAILED(hr)) {
    *error = HresultText("reading back the frame", hr);
    return false;
  }
  const size_t rowBytes = static_cast<size_t>(desc.Width) * 4;
  for (UINT y = 0; y < desc.Height; ++y) {
    std::memcpy(rgba + rowBytes * y, static_cast<const unsigned char*>(mapped.pData) + static_cast<size_t>(mapped.RowPitch) * y,
                rowBytes);
  }
  context->Unmap(staging, 0);
  return true;
}

}  // namespace

bool ReadBackTexture(ID3D11Device* device, ID3D11DeviceContext* context, ID3D11Texture2D* texture,
                     unsigned char* rgba, std::string* error) {
  ID3D11Texture2D* staging = nullptr;
  const HRESULT hr = CreateStagingCopy(device, texture, &staging);
  if (FAILED(hr)) {
    *error = HresultText("creating the read-back texture", hr);
    return false;
  }
  const bool ok = CopyMapped(context, staging, texture, rgba, error);
  SafeRelease(staging);
  return ok;
}

bool PrepareOffscreenWindow(int32_t width, int32_t height, std::string* error) {
  if (g_WindowHandle == nullptr) {
#ifndef _WIN32
    // On Linux the window functions are the platform layer's, whose shared
    // window manager takes its native windows from the SDL backend once that
    // has registered them, and the run's report its sound totals from the
    // audio backend, as the program's entry does at start-up: this is the
    // start-up of every tool and test that draws through here.
    brimora::sdl::RegisterNativeWindows();
    brimora::audio::RegisterDeviceStats();
#endif
    g_ScreenWidth = width;
    g_ScreenHeight = height;
    if (CreateAppWindow(nullptr, SW_HIDE) != 0) {
      *error = "cannot create the (hidden) window that the scene takes its aspect from";
      return false;
    }
  }
  RECT client;
  if (!GetClientRect(g_WindowHandle, &client) || client.right - client.left != width ||
      client.bottom - client.top != height) {
    *error = "the program's window does not have the size of the offscreen target";
    return false;
  }
  return true;
}

bool StartOffscreenRenderer(int32_t width, int32_t height, std::string* error) {
  if (!PrepareOffscreenWindow(width, height, error)) return false;
  const UINT w = static_cast<UINT>(width);
  const UINT h = static_cast<UINT>(height);

  const DXGI_RATIONAL unpaced = {0, 1};
  HRESULT hr = E_FAIL;
  for (HWND window : {static_cast<HWND>(nullptr), g_WindowHandle}) {
    hr = CreateDeviceAndSwapChain(DescribeSwapChain(w, h, unpaced, window));
    if (SUCCEEDED(hr)) break;
  }
  if (FAILED(hr)) {
    *error = HresultText("creating the Direct3D 11 device", hr);
    return false;
  }

  // The colour target: the size, single level and single sample of the
  // depth texture, in the swap chain's format, bound as a render target.
  D3D11_TEXTURE2D_DESC targetDesc = DescribeDepthTexture(w, h);
  targetDesc.Format = DXGI_FORMAT_R8G8B8A8_UNORM;
  targetDesc.BindFlags = D3D11_BIND_RENDER_TARGET;
  hr = g_d3dDevice->CreateTexture2D(&targetDesc, nullptr, &g_OffscreenTarget);
  if (SUCCEEDED(hr)) hr = CreateBackBufferView(g_OffscreenTarget);
  if (FAILED(hr)) {
    *error = HresultText("creating the offscreen render target", hr);
    return false;
  }
  hr = CreateStagingCopy(g_d3dDevice, g_OffscreenTarget, &g_OffscreenStaging);
  if (FAILED(hr)) {
    *error = HresultText("creating the read-back texture", hr);
    return false;
  }
  hr = CreateDepthBufferAndStates(w, h);
  if (FAILED(hr)) {
    *error = HresultText("creating the depth buffer and states", hr);
    return false;
  }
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
  const HRESULT hr = DrawFrame();
  if (FAILED(hr)) {
    *error = HresultText("presenting the frame", hr);
    return false;
  }
  return CopyMapped(g_d3dDeviceContext, g_OffscreenStaging, g_OffscreenTarget, rgba, error);
}

void StopOffscreenRenderer() {
  ReleaseSceneContent();
  SafeRelease(g_OffscreenStaging);
  SafeRelease(g_OffscreenTarget);
  ReleaseDevice();  // also the view on the target, held in g_d3dBackBufferView
  // The hidden window goes with the process.
}
