// DXGI on SDL2 and Vulkan: the factory with its one adapter (the Vulkan
// device), outputs and display modes from SDL's displays, and the swap chain.
#include <dxgi.h>

#include <SDL2/SDL.h>
#include <SDL2/SDL_vulkan.h>

#include <algorithm>
#include <tuple>
#include <vector>

#include "d3d11_context.h"
#include "d3d11_internal.h"

// Defined by brimora_platform_sdl. Weak, so that programs that render only
// offscreen (render tests, capture) link without the SDL window backend.
extern "C" SDL_Window* BrimoraSdlWindowFromHwnd(HWND hWnd) __attribute__((weak));

namespace brimora::d3d {
namespace {

// Holds SDL's video subsystem while a DXGI object needs it.
class SdlVideo {
 public:
  SdlVideo() : ok_(InitVideo()) {}
  ~SdlVideo() {
    if (ok_) SDL_QuitSubSystem(SDL_INIT_VIDEO);
  }
  SdlVideo(const SdlVideo&) = delete;
  SdlVideo& operator=(const SdlVideo&) = delete;
  bool ok() const { return ok_; }

 private:
  static bool InitVideo() {
    // Leave SIGINT and SIGTERM to the process, as the SDL window backend does.
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    return SDL_InitSubSystem(SDL_INIT_VIDEO) == 0;
  }
  bool ok_;
};

bool IsDisplayFormat(DXGI_FORMAT f) {
  return f == DXGI_FORMAT_R8G8B8A8_UNORM || f == DXGI_FORMAT_R8G8B8A8_UNORM_SRGB ||
         f == DXGI_FORMAT_B8G8R8A8_UNORM || f == DXGI_FORMAT_B8G8R8A8_UNORM_SRGB;
}

class Output final : public ComObject<IDXGIOutput> {
 public:
  Output(std::shared_ptr<SdlVideo> video, int display) : video_(std::move(video)), display_(display) {}

  // The display's modes as SDL reports them, in ascending order of width,
  // height and refresh rate as DXGI lists them (so that of several modes of
  // one size the fastest comes last). SDL knows refresh rates only in whole
  // hertz (0 when unknown), given as n/1, and nothing of interlacing: every
  // mode is progressive, with or without DXGI_ENUM_MODES_INTERLACED.
  HRESULT STDMETHODCALLTYPE GetDisplayModeList(DXGI_FORMAT format, UINT /*flags*/, UINT* pNumModes,
                                               DXGI_MODE_DESC* pDesc) override {
    if (pNumModes == nullptr) return DXGI_ERROR_INVALID_CALL;
    std::vector<DXGI_MODE_DESC> modes;
    if (IsDisplayFormat(format)) {
      std::vector<std::tuple<int, int, int>> seen;
      auto add = [&seen](const SDL_DisplayMode& m) {
        if (m.w <= 0 || m.h <= 0) return;
        auto key = std::make_tuple(m.w, m.h, std::max(m.refresh_rate, 0));
        if (std::find(seen.begin(), seen.end(), key) == seen.end()) seen.push_back(key);
      };
      SDL_DisplayMode m;
      int n = SDL_GetNumDisplayModes(display_);
      for (int i = 0; i < n; ++i) {
        if (SDL_GetDisplayMode(display_, i, &m) == 0) add(m);
      }
      // Some video drivers (Xvfb's, SDL's offscreen one) list no usable mode
      // but the one the display is in.
      if (SDL_GetCurrentDisplayMode(display_, &m) == 0) add(m);
      if (SDL_GetDesktopDisplayMode(display_, &m) == 0) add(m);
      std::sort(seen.begin(), seen.end());
      for (const auto& [w, h, hz] : seen) {
        DXGI_MODE_DESC d{};
        d.Width = static_cast<UINT>(w);
        d.Height = static_cast<UINT>(h);
        d.RefreshRate = {static_cast<UINT>(hz), 1};
        d.Format = format;
        d.ScanlineOrdering = DXGI_MODE_SCANLINE_ORDER_PROGRESSIVE;
        d.Scaling = DXGI_MODE_SCALING_UNSPECIFIED;
        modes.push_back(d);
      }
    }
    UINT total = static_cast<UINT>(modes.size());
    if (pDesc == nullptr) {
      *pNumModes = total;
      return S_OK;
    }
    UINT filled = std::min(*pNumModes, total);
    std::copy(modes.begin(), modes.begin() + filled, pDesc);
    *pNumModes = filled;
    return filled < total ? DXGI_ERROR_MORE_DATA : S_OK;
  }

 protected:
  bool Implements(REFIID riid) const override {
    return AnyOf(riid, {&IID_IDXGIOutput, &IID_IDXGIObject});
  }

 private:
  std::shared_ptr<SdlVideo> video_;
  int display_;
};

class Adapter final : public ComObject<IDXGIAdapter> {
 public:
  explicit Adapter(std::shared_ptr<SdlVideo> video) : video_(std::move(video)) {}

  // One output per SDL display; none without a display (no video driver).
  HRESULT STDMETHODCALLTYPE EnumOutputs(UINT index, IDXGIOutput** ppOutput) override {
    if (ppOutput == nullptr) return DXGI_ERROR_INVALID_CALL;
    *ppOutput = nullptr;
    int displays = video_->ok() ? SDL_GetNumVideoDisplays() : 0;
    if (displays < 0 || index >= static_cast<UINT>(displays)) return DXGI_ERROR_NOT_FOUND;
    *ppOutput = new Output(video_, static_cast<int>(index));
    return S_OK;
  }

 protected:
  bool Implements(REFIID riid) const override {
    return AnyOf(riid, {&IID_IDXGIAdapter, &IID_IDXGIObject});
  }

 private:
  std::shared_ptr<SdlVideo> video_;
};

class Factory final : public ComObject<IDXGIFactory> {
 public:
  Factory() : video_(std::make_shared<SdlVideo>()) {}


  // The one adapter is the Vulkan device the layer renders on; none when
  // Vulkan has no device.
  HRESULT STDMETHODCALLTYPE EnumAdapters(UINT index, IDXGIAdapter** ppAdapter) override {
    if (ppAdapter == nullptr) return DXGI_ERROR_INVALID_CALL;
    *ppAdapter = nullptr;
    if (index != 0) return DXGI_ERROR_NOT_FOUND;
    std::shared_ptr<vk::Instance> instance = vk::Instance::Acquire(nullptr);
    if (!instance || instance->ChoosePhysicalDevice() == VK_NULL_HANDLE) return DXGI_ERROR_NOT_FOUND;
    *ppAdapter = new Adapter(video_);
    return S_OK;
  }

 protected:
  bool Implements(REFIID riid) const override {
    return AnyOf(riid, {&IID_IDXGIFactory, &IID_IDXGIObject});
  }

 private:
  std::shared_ptr<SdlVideo> video_;
};

class SwapChain final : public ComObject<IDXGISwapChain> {
 public:
  // `windowWithoutVulkan`: the output window exists but cannot show Vulkan
  // images (see D3D11CreateDeviceAndSwapChain).
  SwapChain(std::shared_ptr<DeviceShared> device, TextureImpl* backBuffer,
            std::unique_ptr<vk::Presenter> presenter, bool windowWithoutVulkan)
      : device_(std::move(device)),
        backBuffer_(backBuffer),
        presenter_(std::move(presenter)),
        windowWithoutVulkan_(windowWithoutVulkan) {}

  ~SwapChain() override {
    presenter_.reset();
    backBuffer_->Release();
  }

  // Submits the frame; in a window, shows it (FIFO: paced by the display).
  // Offscreen (no output window) the frame is only submitted.
  HRESULT STDMETHODCALLTYPE Present(UINT SyncInterval, UINT Flags) override {
    constexpr UINT kPresentTest = 0x1;
    if (SyncInterval > 4) return DXGI_ERROR_INVALID_CALL;
    if (Flags & kPresentTest) return S_OK;
    device_->context->EndPass();
    if (!presenter_) {
      device_->context->Submit();
      if (device_->vk->lost()) return DXGI_ERROR_DEVICE_REMOVED;
      return windowWithoutVulkan_ ? DXGI_STATUS_OCCLUDED : S_OK;
    }
    switch (presenter_->Present(backBuffer_->data()->image)) {
      case vk::Presenter::Result::Presented: return S_OK;
      case vk::Presenter::Result::Occluded: return DXGI_STATUS_OCCLUDED;
      case vk::Presenter::Result::DeviceLost: return DXGI_ERROR_DEVICE_REMOVED;
      default: return E_FAIL;
    }
  }

  // Buffer 0 only (one back buffer, discarded on present).
  HRESULT STDMETHODCALLTYPE GetBuffer(UINT Buffer, REFIID riid, void** ppSurface) override {
    if (ppSurface == nullptr) return DXGI_ERROR_INVALID_CALL;
    *ppSurface = nullptr;
    if (Buffer != 0) return DXGI_ERROR_INVALID_CALL;
    return backBuffer_->QueryInterface(riid, ppSurface);
  }

 protected:
  bool Implements(REFIID riid) const override {
    return AnyOf(riid, {&IID_IDXGISwapChain, &IID_IDXGIObject});
  }

 private:
  std::shared_ptr<DeviceShared> device_;
  TextureImpl* backBuffer_;
  std::unique_ptr<vk::Presenter> presenter_;
  bool windowWithoutVulkan_;
};

}  // namespace
}  // namespace brimora::d3d

using namespace brimora::d3d;
namespace vk = brimora::vk;

HRESULT WINAPI CreateDXGIFactory(REFIID riid, void** ppFactory) {
  if (ppFactory == nullptr) return E_INVALIDARG;
  *ppFactory = nullptr;
  auto* factory = new Factory();
  HRESULT hr = factory->QueryInterface(riid, ppFactory);
  factory->Release();
  return hr;
}

// The swap chain's output window is an SDL window (see platform/README.md).
// A null OutputWindow gives an offscreen swap chain of BufferDesc's size,
// whose Present only submits the frame: tests and tools render through it and
// read the back buffer back with CopyResource and Map. A window that SDL
// made without Vulkan support (its offscreen video driver, used when there is
// no display) gets the same, and its Present answers DXGI_STATUS_OCCLUDED:
// the frame is drawn, but nothing can show it.
HRESULT WINAPI D3D11CreateDeviceAndSwapChain(
    IDXGIAdapter* pAdapter, D3D_DRIVER_TYPE DriverType, HMODULE Software, UINT Flags,
    const D3D_FEATURE_LEVEL* pFeatureLevels, UINT FeatureLevels, UINT SDKVersion,
    const DXGI_SWAP_CHAIN_DESC* pSwapChainDesc, IDXGISwapChain** ppSwapChain,
    ID3D11Device** ppDevice, D3D_FEATURE_LEVEL* pFeatureLevel,
    ID3D11DeviceContext** ppImmediateContext) {
  if (ppSwapChain != nullptr) *ppSwapChain = nullptr;
  if (ppDevice != nullptr) *ppDevice = nullptr;
  if (ppImmediateContext != nullptr) *ppImmediateContext = nullptr;
  if (pAdapter != nullptr) {
    if (DriverType != D3D_DRIVER_TYPE_UNKNOWN) return E_INVALIDARG;
    DriverType = D3D_DRIVER_TYPE_HARDWARE;
  }
  if (pSwapChainDesc == nullptr) return E_INVALIDARG;
  const DXGI_SWAP_CHAIN_DESC& desc = *pSwapChainDesc;
  if (!IsDisplayFormat(desc.BufferDesc.Format) || desc.BufferCount < 1 || desc.BufferCount > 16 ||
      desc.SampleDesc.Count != 1 || desc.SampleDesc.Quality != 0) {
    return DXGI_ERROR_INVALID_CALL;
  }

  SDL_Window* window = nullptr;
  UINT width = desc.BufferDesc.Width, height = desc.BufferDesc.Height;
  if (desc.OutputWindow != nullptr) {
    window = BrimoraSdlWindowFromHwnd != nullptr ? BrimoraSdlWindowFromHwnd(desc.OutputWindow) : nullptr;
    if (window == nullptr) return DXGI_ERROR_INVALID_CALL;
    // Zero sizes take the window's client size, as DXGI does.
    int w = 0, h = 0;
    SDL_Vulkan_GetDrawableSize(window, &w, &h);
    if (width == 0) width = static_cast<UINT>(std::max(w, 1));
    if (height == 0) height = static_cast<UINT>(std::max(h, 1));
  } else if (width == 0 || height == 0) {
    return DXGI_ERROR_INVALID_CALL;
  }

  std::shared_ptr<DeviceShared> shared;
  ID3D11Device* device = nullptr;
  ID3D11DeviceContext* context = nullptr;
  D3D_FEATURE_LEVEL level{};
  HRESULT hr = CreateDevice(DriverType, Software, Flags, pFeatureLevels, FeatureLevels, SDKVersion,
                            &shared, &device, &level, &context);
  if (FAILED(hr)) return hr;
  auto fail = [&](HRESULT code) {
    context->Release();
    device->Release();
    return code;
  };

  D3D11_TEXTURE2D_DESC bufferDesc{};
  bufferDesc.Width = width;
  bufferDesc.Height = height;
  bufferDesc.MipLevels = 1;
  bufferDesc.ArraySize = 1;
  bufferDesc.Format = desc.BufferDesc.Format;
  bufferDesc.SampleDesc = {1, 0};
  bufferDesc.Usage = D3D11_USAGE_DEFAULT;
  bufferDesc.BindFlags = D3D11_BIND_RENDER_TARGET;
  TextureImpl* backBuffer = nullptr;
  hr = CreateTexture(shared, bufferDesc, nullptr, &backBuffer);
  if (FAILED(hr)) return fail(hr);

  std::unique_ptr<vk::Presenter> presenter;
  const bool windowWithoutVulkan =
      window != nullptr && (SDL_GetWindowFlags(window) & SDL_WINDOW_VULKAN) == 0;
  if (window != nullptr && !windowWithoutVulkan) {
    std::string error;
    presenter = vk::Presenter::Create(shared->vk.get(), window, &error);
    if (!presenter) {
      SDL_Log("Direct3D 11 on Vulkan: no swap chain for the window: %s", error.c_str());
      backBuffer->Release();
      return fail(DXGI_ERROR_UNSUPPORTED);
    }
  }
  auto* swapChain = new SwapChain(shared, backBuffer, std::move(presenter), windowWithoutVulkan);
  if (pFeatureLevel != nullptr) *pFeatureLevel = level;
  if (ppSwapChain != nullptr) {
    *ppSwapChain = swapChain;
  } else {
    swapChain->Release();
  }
  if (ppDevice != nullptr) {
    *ppDevice = device;
  } else {
    device->Release();
  }
  if (ppImmediateContext != nullptr) {
    *ppImmediateContext = context;
  } else {
    context->Release();
  }
  return S_OK;
}
