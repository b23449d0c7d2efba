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

int32_t SetUpDevice() {
  BRIMORA_ASSERT(g_WindowHandle != nullptr, "g_WindowHandle != 0");

  // The client size, not the chosen resolution, sizes everything here.
  RECT clientRect;
  GetClientRect(g_WindowHandle, &clientRect);
  const uint32_t clientWidth = static_cast<uint32_t>(clientRect.right - clientRect.left);
  const uint32_t clientHeight = static_cast<uint32_t>(clientRect.bottom - clientRect.top);

  DXGI_SWAP_CHAIN_DESC swapChainDesc = {};
  swapChainDesc.BufferDesc.Width = clientWidth;
  swapChainDesc.BufferDesc.Height = clientHeight;
  swapChainDesc.BufferDesc.RefreshRate = QueryRefreshRate(clientWidth, clientHeight);
  swapChainDesc.BufferDesc.Format = DXGI_FORMAT_R8G8B8A8_UNORM;
  swapChainDesc.BufferDesc.ScanlineOrdering = DXGI_MODE_SCANLINE_ORDER_UNSPECIFIED;
  swapChainDesc.BufferDesc.Scaling = DXGI_MODE_SCALING_UNSPECIFIED;
  swapChainDesc.SampleDesc.Count = 1;
  swapChainDesc.SampleDesc.Quality = 0;
  swapChainDesc.BufferUsage = DXGI_USAGE_RENDER_TARGET_OUTPUT;
  swapChainDesc.BufferCount = 1;
  swapChainDesc.OutputWindow = g_WindowHandle;
  swapChainDesc.Windowed = TRUE;
  swapChainDesc.SwapEffect = DXGI_SWAP_EFFECT_DISCARD;
  swapChainDesc.Flags = 0;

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
  if (FAILED(hr)) {
    return -1;
  }

  ID3D11Texture2D* backBuffer = nullptr;
  hr = g_dxgiSwapChain->GetBuffer(0, IID_ID3D11Texture2D, reinterpret_cast<void**>(&backBuffer));
  if (FAILED(hr)) {
    return -1;
  }

  hr = g_d3dDevice->CreateRenderTargetView(backBuffer, nullptr, &g_d3dBackBufferView);
  if (FAILED(hr)) {
    return -1;
  }
  SafeRelease(backBuffer);

  D3D11_TEXTURE2D_DESC depthTextureDesc = {};
  depthTextureDesc.Width = clientWidth;
  depthTextureDesc.Height = clientHeight;
  depthTextureDesc.MipLevels = 1;
  depthTextureDesc.ArraySize = 1;
  depthTextureDesc.Format = DXGI_FORMAT_D24_UNORM_S8_UINT;
  depthTextureDesc.SampleDesc.Count = 1;
  depthTextureDesc.SampleDesc.Quality = 0;
  depthTextureDesc.Usage = D3D11_USAGE_DEFAULT;
  depthTextureDesc.BindFlags = D3D11_BIND_DEPTH_STENCIL;
  depthTextureDesc.CPUAccessFlags = 0;
  depthTextureDesc.MiscFlags = 0;

  hr = g_d3dDevice->CreateTexture2D(&depthTextureDesc, nullptr, &g_d3dDepthTexture);
  if (FAILED(hr)) {
    return -1;
  }

  hr = g_d3dDevice->CreateDepthStencilView(g_d3dDepthTexture, nullptr, &g_d3dDepthView);
  if (FAILED(hr)) {
    return -1;
  }

  D3D11_DEPTH_STENCIL_DESC depthStencilDesc = {};
  depthStencilDesc.DepthEnable = TRUE;
  depthStencilDesc.DepthWriteMask = D3D11_DEPTH_WRITE_MASK_ALL;
  depthStencilDesc.DepthFunc = D3D11_COMPARISON_LESS;
  depthStencilDesc.StencilEnable = FALSE;

  // Not checked: without this state the default one is bound when drawing.
  g_d3dDevice->CreateDepthStencilState(&depthStencilDesc, &g_d3dDepthState);

  D3D11_RASTERIZER_DESC rasterizerDesc = {};
  rasterizerDesc.FillMode = D3D11_FILL_SOLID;
  rasterizerDesc.CullMode = D3D11_CULL_BACK;
  rasterizerDesc.FrontCounterClockwise = FALSE;
  rasterizerDesc.DepthBias = 0;
  rasterizerDesc.DepthBiasClamp = 0.0f;
  rasterizerDesc.SlopeScaledDepthBias = 0.0f;
  rasterizerDesc.DepthClipEnable = TRUE;
  rasterizerDesc.ScissorEnable = FALSE;
  rasterizerDesc.MultisampleEnable = FALSE;
  rasterizerDesc.AntialiasedLineEnable = FALSE;

  hr = g_d3dDevice->CreateRasterizerState(&rasterizerDesc, &g_d3dRasterState);
  if (FAILED(hr)) {
    return -1;
  }

  g_ScreenViewport.TopLeftX = 0.0f;
  g_ScreenViewport.TopLeftY = 0.0f;
  g_ScreenViewport.Width = static_cast<float>(clientWidth);
  g_ScreenViewport.Height = static_cast<float>(clientHeight);
  g_ScreenViewport.MinDepth = 0.0f;
  g_ScreenViewport.MaxDepth = 1.0f;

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
