// The Direct3D 11 and DXGI objects of the shared front.
//
// Every COM object is a thin wrapper (reference count + QueryInterface) over
// a shared_ptr to its internal data. The immediate context binds the internal
// data, not the wrappers, so an object released while still bound (or still
// used by work the GPU has not finished) lives on inside the layer without
// changing the count that Release reports, as on Windows.
#ifndef BRIMORA_PLATFORM_D3D11_D3D11_INTERNAL_H
#define BRIMORA_PLATFORM_D3D11_D3D11_INTERNAL_H

#include <d3d11.h>
#include <dxgi.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "backend.h"
#include "com_object.h"
#include "shader_code.h"

namespace brimora::d3d {

class ImmediateContext;

// What a device and all of its children share. The backend is the first
// member, so it is destroyed after everything else here.
class DeviceShared {
 public:
  explicit DeviceShared(std::shared_ptr<Backend> backend);
  ~DeviceShared();
  DeviceShared(const DeviceShared&) = delete;
  DeviceShared& operator=(const DeviceShared&) = delete;

  std::shared_ptr<Backend> backend;
  std::unique_ptr<ImmediateContext> context;
};

// --- COM wrappers ----------------------------------------------------------------

// A device child: the device it came from and its data.
template <class Interface, class Data>
class ChildImpl : public ComObject<Interface> {
 public:
  ChildImpl(std::shared_ptr<DeviceShared> device, std::shared_ptr<Data> data)
      : device_(std::move(device)), data_(std::move(data)) {}
  const std::shared_ptr<DeviceShared>& device() const { return device_; }
  const std::shared_ptr<Data>& data() const { return data_; }

 protected:
  bool Implements(REFIID) const override { return false; }

 private:
  std::shared_ptr<DeviceShared> device_;
  std::shared_ptr<Data> data_;
};

class BufferImpl final : public ChildImpl<ID3D11Buffer, BufferData> {
 public:
  using ChildImpl::ChildImpl;

 protected:
  bool Implements(REFIID riid) const override {
    return AnyOf(riid, {&IID_ID3D11Buffer, &IID_ID3D11Resource});
  }
};

class TextureImpl final : public ChildImpl<ID3D11Texture2D, TextureData> {
 public:
  using ChildImpl::ChildImpl;
  void STDMETHODCALLTYPE GetDesc(D3D11_TEXTURE2D_DESC* pDesc) override {
    if (pDesc != nullptr) *pDesc = data()->desc;
  }

 protected:
  bool Implements(REFIID riid) const override {
    return AnyOf(riid, {&IID_ID3D11Texture2D, &IID_ID3D11Resource});
  }
};

using RenderTargetViewImpl = ChildImpl<ID3D11RenderTargetView, ViewData>;
using DepthStencilViewImpl = ChildImpl<ID3D11DepthStencilView, ViewData>;
using VertexShaderImpl = ChildImpl<ID3D11VertexShader, ShaderData>;
using PixelShaderImpl = ChildImpl<ID3D11PixelShader, ShaderData>;
using InputLayoutImpl = ChildImpl<ID3D11InputLayout, InputLayoutData>;
using RasterizerStateImpl = ChildImpl<ID3D11RasterizerState, RasterizerData>;
using DepthStencilStateImpl = ChildImpl<ID3D11DepthStencilState, DepthStencilData>;

// The data behind a resource pointer of this backend (null for null).
std::shared_ptr<BufferData> BufferOf(ID3D11Resource* resource);
std::shared_ptr<TextureData> TextureOf(ID3D11Resource* resource);

// Creates a device, its immediate context and their wrappers. The results
// and failure codes are those of D3D11CreateDevice (feature levels included).
HRESULT CreateDevice(D3D_DRIVER_TYPE driverType, HMODULE software, UINT flags,
                     const D3D_FEATURE_LEVEL* levels, UINT levelCount, UINT sdkVersion, HWND window,
                     std::shared_ptr<DeviceShared>* shared, ID3D11Device** device,
                     D3D_FEATURE_LEVEL* granted, ID3D11DeviceContext** context);

// The texture wrapper of a new texture on `device`: E_INVALIDARG for an
// unsupported description, E_OUTOFMEMORY when the GPU refuses it.
HRESULT CreateTexture(const std::shared_ptr<DeviceShared>& device, const D3D11_TEXTURE2D_DESC& desc,
                      const D3D11_SUBRESOURCE_DATA* initial, TextureImpl** texture);

// Hands the recorded work to the GPU (Present without a window, Flush).
void SubmitContext(DeviceShared& device);

}  // namespace brimora::d3d

#endif
