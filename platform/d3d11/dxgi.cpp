// DXGI: the factory with its one adapter (the backend's device), outputs and
// display modes from the window-system room's displays (window_system.h), and
// the swap chain.
#include <dxgi.h>

#include <algorithm>
#include <tuple>
#include <vector>

#include "d3d11_context.h"
#include "d3d11_internal.h"
#include "run_stats.h"
#include "window_system.h"

namespace brimora::d3d {
namespace {

// The displays DXGI's outputs stand for, held open while a DXGI object
// needs them. None when they cannot be opened.
class Displays {
 public:
  Displays() : open_(wsi::AcquireDisplays()) {}
  ~Displays() {
    if (open_) wsi::ReleaseDisplays();
  }
  Displays(const Displays&) = delete;
  Displays& operator=(const Displays&) = delete;

  int Count() const { return open_ ? wsi::DisplayCount() : 0; }
  std::vector<wsi::DisplayMode> Modes(int display) const {
    return open_ ? wsi::DisplayModes(display) : std::vector<wsi::DisplayMode>{};
  }

 private:
  bool open_;
};

bool IsDisplayFormat(DXGI_FORMAT f) {
  return f == DXGI_FORMAT_R8G8B8A8_UNORM || f == DXGI_FORMAT_R8G8B8A8_UNORM_SRGB ||
         f == DXGI_FORMAT_B8G8R8A8_UNORM || f == DXGI_FORMAT_B8G8R8A8_UNORM_SRGB;
}

class Output final : public ComObject<IDXGIOutput> {
 public:
  Output(std::shared_ptr<Displays> displays, int display)
      : displays_(std::move(displays)), display_(display) {}

  // The display's modes as the backend reports them, in ascending order of
  // width, height and refresh rate as DXGI lists them (so that of several
  // modes of one size the fastest comes last), without duplicates. Refresh
  // rates are whole hertz (0 when unknown), given as n/1; every mode is
  // progressive, with or without DXGI_ENUM_MODES_INTERLACED.
  HRESULT STDMETHODCALLTYPE GetDisplayModeList(DXGI_FORMAT format, UINT /*flags*/, UINT* pNumModes,
                                               DXGI_MODE_DESC* pDesc) override {
    if (pNumModes == nullptr) return DXGI_ERROR_INVALID_CALL;
    std::vector<DXGI_MODE_DESC> modes;
    if (IsDisplayFormat(format)) {
      std::vector<std::tuple<UINT, UINT, UINT>> seen;
      for (const wsi::DisplayMode& m : displays_->Modes(display_)) {
        if (m.width == 0 || m.height == 0) continue;
        auto key = std::make_tuple(m.width, m.height, m.refreshHz);
        if (std::find(seen.begin(), seen.end(), key) == seen.end()) seen.push_back(key);
      }
      std::sort(seen.begin(), seen.end());
      for (const auto& [w, h, hz] : seen) {
        DXGI_MODE_DESC d{};
        d.Width = w;
        d.Height = h;
        d.RefreshRate = {hz, 1};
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
  std::shared_ptr<Displays> displays_;
  int display_;
};

class Adapter final : public ComObject<IDXGIAdapter> {
 public:
  explicit Adapter(std::shared_ptr<Displays> displays) : displays_(std::move(displays)) {}

  // One output per display; none without a display.
  HRESULT STDMETHODCALLTYPE EnumOutputs(UINT index, IDXGIOutput** ppOutput) override {
    if (ppOutput == nullptr) return DXGI_ERROR_INVALID_CALL;
    *ppOutput = nullptr;
    int displays = displays_->Count();
    if (displays < 0 || index >= static_cast<UINT>(displays)) return DXGI_ERROR_NOT_FOUND;
    *ppOutput = new Output(displays_, static_cast<int>(index));
    return S_OK;
  }

 protected:
  bool Implements(REFIID riid) const override {
    return AnyOf(riid, {&IID_IDXGIAdapter, &IID_IDXGIObject});
  }

 private:
  std::shared_ptr<Displays> displays_;
};

class Factory final : public ComObject<IDXGIFactory> {
 public:
  Factory() : displays_(std::make_shared<Displays>()) {}

  // The one adapter is the device the backend draws with; none when there is
  // no such device.
  HRESULT STDMETHODCALLTYPE EnumAdapters(UINT index, IDXGIAdapter** ppAdapter) override {
    if (ppAdapter == nullptr) return DXGI_ERROR_INVALID_CALL;
    *ppAdapter = nullptr;
    if (index != 0) return DXGI_ERROR_NOT_FOUND;
    if (!AdapterAvailable()) return DXGI_ERROR_NOT_FOUND;
    *ppAdapter = new Adapter(displays_);
    return S_OK;
  }

 protected:
  bool Implements(REFIID riid) const override {
    return AnyOf(riid, {&IID_IDXGIFactory, &IID_IDXGIObject});
  }

 private:
  std::shared_ptr<Displays> displays_;
};

class SwapChain final : public ComObject<IDXGISwapChain> {
 public:
  // No presenter: an offscreen swap chain (no output window).
  SwapChain(std::shared_ptr<DeviceShared> device, TextureImpl* backBuffer,
            std::unique_ptr<Presenter> presenter)
      : device_(std::move(device)), backBuffer_(backBuffer), presenter_(std::move(presenter)) {}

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
    HRESULT hr;
    if (presenter_) {
      hr = presenter_->Present(*backBuffer_->data());
    } else {
      device_->context->Submit();
      hr = device_->backend->Lost() ? DXGI_ERROR_DEVICE_REMOVED : S_OK;
    }
    // The one place frames are counted (run_stats.h).
    stats::NotePresented();
    return hr;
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
  std::unique_ptr<Presenter> presenter_;
};

}  // namespace
}  // namespace brimora::d3d

using namespace brimora::d3d;

HRESULT WINAPI CreateDXGIFactory(REFIID riid, void** ppFactory) {
  if (ppFactory == nullptr) return E_INVALIDARG;
  *ppFactory = nullptr;
  auto* factory = new Factory();
  HRESULT hr = factory->QueryInterface(riid, ppFactory);
  factory->Release();
  return hr;
}

// The swap chain's output window is one the window-system room knows (an SDL
// window, a canvas; see platform/README.md). A null OutputWindow gives an offscreen
// swap chain of BufferDesc's size, whose Present only submits the frame:
// tests and tools render through it and read the back buffer back with
// CopyResource and Map.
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

  UINT width = desc.BufferDesc.Width, height = desc.BufferDesc.Height;
  if (desc.OutputWindow != nullptr) {
    UINT w = 0, h = 0;
    if (!brimora::wsi::DrawableSize(desc.OutputWindow, &w, &h)) return DXGI_ERROR_INVALID_CALL;
    // Zero sizes take the window's client size, as DXGI does.
    if (width == 0) width = std::max(w, 1u);
    if (height == 0) height = std::max(h, 1u);
  } else if (width == 0 || height == 0) {
    return DXGI_ERROR_INVALID_CALL;
  }

  std::shared_ptr<DeviceShared> shared;
  ID3D11Device* device = nullptr;
  ID3D11DeviceContext* context = nullptr;
  D3D_FEATURE_LEVEL level{};
  HRESULT hr = CreateDevice(DriverType, Software, Flags, pFeatureLevels, FeatureLevels, SDKVersion,
                            desc.OutputWindow, &shared, &device, &level, &context);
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

  std::unique_ptr<Presenter> presenter;
  if (desc.OutputWindow != nullptr) {
    hr = shared->backend->CreatePresenter(desc.OutputWindow, &presenter);
    if (FAILED(hr)) {
      backBuffer->Release();
      return fail(hr);
    }
  }
  auto* swapChain = new SwapChain(shared, backBuffer, std::move(presenter));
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
