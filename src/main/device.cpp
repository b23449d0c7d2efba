// The device-level graphics objects: device, immediate context, swap chain on
// the main window, back-buffer and depth views, the two fixed states and the
// viewport, all sized by the window's client area as read at set-up.
#include <windows.h>
#include <d3d11.h>
#include <dxgi.h>

#include <cstdint>

#include "app.h"
#include "assertion.h"

ID3D11Device* g_d3dDevice = nullptr;
ID3D11DeviceContext* g_d3dDeviceContext = nullptr;
IDXGISwapChain* g_dxgiSwapChain = nullptr;
ID3D11RenderTargetView* g_d3dBackBufferView = nullptr;
ID3D11Texture2D* g_d3dDepthTexture = nullptr;
ID3D11DepthStencilView* g_d3dDepthView = nullptr;
ID3D11DepthStencilState* g_d3dDepthState = nullptr;
ID3D11RasterizerState* g_d3dRasterState = nullptr;
D3D11_VIEWPORT g_ScreenViewport = {};

HRESULT CreateDeviceAndSwapChain(const DXGI_SWAP_CHAIN_DESC& swapChainDesc) {
  const D3D_FEATURE_LEVEL featureLevels[] = {
      D3D_FEATURE_LEVEL_11_1,
      D3D_FEATURE_LEVEL_11_0,
      D3D_FEATURE_LEVEL_10_1,
      D3D_FEATURE_LEVEL_10_0,
  };
  const UINT featureLevelCount = sizeof(featureLevels) / sizeof(featureLevels[0]);
  D3D_FEATURE_LEVEL grantedFeatureLevel;

  HRESULT hr = D3D11CreateDeviceAndSwapChain(nullptr, D3D_DRIVER_TYPE_HARDWARE, nullptr, 0,
                                             featureLevels, featureLevelCount, D3D11_SDK_VERSION,
                                             &swapChainDesc, &g_dxgiSwapChain, &g_d3dDevice,
                                             &grantedFeatureLevel, &g_d3dDeviceContext);
  // Runtimes that do not know level 11.1 reject the whole list; ask again
  // without it.
  if (hr == E_INVALIDARG) {
    hr = D3D11CreateDeviceAndSwapChain(nullptr, D3D_DRIVER_TYPE_HARDWARE, nullptr, 0,
                                       &featureLevels[1], featureLevelCount - 1, D3D11_SDK_VERSION,
                                       &swapChainDesc, &g_dxgiSwapChain, &g_d3dDevice,
                                       &grantedFeatureLevel, &g_d3dDeviceContext);
  }
  return hr;
}

HRESULT CreateBackBufferView(ID3D11Texture2D* colourTexture) {
  return g_d3dDevice->CreateRenderTargetView(colourTexture, nullptr, &g_d3dBackBufferView);
}

HRESULT CreateDepthBufferAndStates(uint32_t width, uint32_t height) {
  const D3D11_TEXTURE2D_DESC depthTextureDesc = DescribeDepthTexture(width, height);
  HRESULT hr = g_d3dDevice->CreateTexture2D(&depthTextureDesc, nullptr, &g_d3dDepthTexture);
  if (FAILED(hr)) {
    return hr;
  }

  hr = g_d3dDevice->CreateDepthStencilView(g_d3dDepthTexture, nullptr, &g_d3dDepthView);
  if (FAILED(hr)) {
    return hr;
  }

  // Not checked: without this state the default one is bound when drawing.
  const D3D11_DEPTH_STENCIL_DESC depthStencilDesc = DescribeDepthStencilState();
  g_d3dDevice->CreateDepthStencilState(&depthStencilDesc, &g_d3dDepthState);

  const D3D11_RASTERIZER_DESC rasterizerDesc = DescribeRasterizerState();
  hr = g_d3dDevice->CreateRasterizerState(&rasterizerDesc, &g_d3dRasterState);
  if (FAILED(hr)) {
    return hr;
  }

  g_ScreenViewport = DescribeViewport(width, height);
  return S_OK;
}

int32_t SetUpDevice() {
  BRIMORA_ASSERT(g_WindowHandle != nullptr, "g_WindowHandle != 0");

  // The client size, not the chosen resolution, sizes everything here.
  RECT clientRect;
  GetClientRect(g_WindowHandle, &clientRect);
  const uint32_t clientWidth = static_cast<uint32_t>(clientRect.right - clientRect.left);
  const uint32_t clientHeight = static_cast<uint32_t>(clientRect.bottom - clientRect.top);

  // The refresh rate is asked for before any device exists.
  const DXGI_RATIONAL refreshRate = QueryRefreshRate(clientWidth, clientHeight);
  const DXGI_SWAP_CHAIN_DESC swapChainDesc =
      DescribeSwapChain(clientWidth, clientHeight, refreshRate, g_WindowHandle);

  if (FAILED(CreateDeviceAndSwapChain(swapChainDesc))) {
    return -1;
  }

  ID3D11Texture2D* backBuffer = nullptr;
  if (FAILED(g_dxgiSwapChain->GetBuffer(0, IID_ID3D11Texture2D,
                                        reinterpret_cast<void**>(&backBuffer)))) {
    return -1;
  }
  if (FAILED(CreateBackBufferView(backBuffer))) {
    return -1;
  }
  SafeRelease(backBuffer);

  if (FAILED(CreateDepthBufferAndStates(clientWidth, clientHeight))) {
    return -1;
  }
  return 0;
}

void ReleaseDevice() {
  SafeRelease(g_d3dDepthView);
  SafeRelease(g_d3dBackBufferView);
  SafeRelease(g_d3dDepthTexture);
  SafeRelease(g_d3dDepthState);
  SafeRelease(g_d3dRasterState);
  SafeRelease(g_dxgiSwapChain);
  SafeRelease(g_d3dDeviceContext);
  SafeRelease(g_d3dDevice);
}
