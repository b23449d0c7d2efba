// The Direct3D 11 and DXGI objects of the Vulkan backend.
//
// Every COM object is a thin wrapper (reference count + QueryInterface) over
// a shared_ptr to its internal data. The immediate context binds the internal
// data, not the wrappers, so an object released while still bound (or still
// used by work the GPU has not finished) lives on inside the layer without
// changing the count that Release reports, as on Windows.
#ifndef BRIMORA_PLATFORM_VULKAN_D3D11_INTERNAL_H
#define BRIMORA_PLATFORM_VULKAN_D3D11_INTERNAL_H

#include <d3d11.h>
#include <dxgi.h>

#include <SDL2/SDL.h>

#include <array>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "com_object.h"
#include "shader_code.h"
#include "vk_device.h"
#include "vk_present.h"

namespace brimora::d3d {

// Unique for the process; identifies objects in cache keys.
uint64_t NextObjectId();

// Vulkan format of a DXGI format for textures and views, UNDEFINED if the
// layer does not support it. D24_UNORM_S8_UINT maps to the device's closest
// depth-stencil format.
VkFormat TextureFormat(const vk::Device& device, DXGI_FORMAT format);
uint32_t TextureBytesPerPixel(DXGI_FORMAT format);

struct BufferData {
  uint64_t id = NextObjectId();
  D3D11_BUFFER_DESC desc{};
  std::shared_ptr<vk::Buffer> buffer;
};

// A texture is either an image (render target, depth, ...) or, for
// D3D11_USAGE_STAGING, a linear buffer of rows that the CPU can map.
struct TextureData {
  uint64_t id = NextObjectId();
  D3D11_TEXTURE2D_DESC desc{};
  std::shared_ptr<vk::Image> image;
  std::shared_ptr<vk::Buffer> staging;
  uint32_t rowPitch = 0;  // staging rows, tightly packed
};

struct ViewData {
  uint64_t id = NextObjectId();
  std::shared_ptr<vk::ImageView> view;
};

struct ShaderData {
  uint64_t id = NextObjectId();
  ShaderCode code;  // without the SPIR-V words, which live in the module
  std::unique_ptr<vk::Handle> module;
};

struct InputElement {
  std::string semantic;  // upper case
  uint32_t semanticIndex = 0;
  VkFormat format = VK_FORMAT_UNDEFINED;
  uint32_t slot = 0;
  uint32_t offset = 0;
  bool perInstance = false;
};

struct InputLayoutData {
  uint64_t id = NextObjectId();
  std::vector<InputElement> elements;
};

struct RasterizerData {
  uint64_t id = NextObjectId();
  D3D11_RASTERIZER_DESC desc{};
};

struct DepthStencilData {
  uint64_t id = NextObjectId();
  D3D11_DEPTH_STENCIL_DESC desc{};
};

class ImmediateContext;

// What a device and all of its children share. The Vulkan device is the
// first member, so it is destroyed after everything else here.
class DeviceShared {
 public:
  explicit DeviceShared(std::shared_ptr<vk::Device> device);
  ~DeviceShared();
  DeviceShared(const DeviceShared&) = delete;
  DeviceShared& operator=(const DeviceShared&) = delete;

  std::shared_ptr<vk::Device> vk;
  std::unique_ptr<ImmediateContext> context;
  // Read by constant-buffer slots that nothing is bound to (zeros, as D3D).
  std::shared_ptr<vk::Buffer> zeroBuffer;

  VkRenderPass RenderPass(VkFormat color, VkFormat depth);
  struct Layout {
    VkDescriptorSetLayout set = VK_NULL_HANDLE;
    VkPipelineLayout pipeline = VK_NULL_HANDLE;
  };
  // Set 0 holds the constant buffers both programs read; null on failure.
  const Layout* PipelineLayout(const ShaderData& vs, const ShaderData* ps);
  // Graphics pipelines by the state they were made from (see the context).
  std::map<std::string, VkPipeline> pipelines;

 private:
  std::map<std::pair<VkFormat, VkFormat>, VkRenderPass> renderPasses_;
  std::map<std::pair<uint64_t, uint64_t>, Layout> layouts_;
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
                     const D3D_FEATURE_LEVEL* levels, UINT levelCount, UINT sdkVersion,
                     std::shared_ptr<DeviceShared>* shared, ID3D11Device** device,
                     D3D_FEATURE_LEVEL* granted, ID3D11DeviceContext** context);

// The texture wrapper of a new image on `device`: E_INVALIDARG for an
// unsupported description, E_OUTOFMEMORY when Vulkan refuses it.
HRESULT CreateTexture(const std::shared_ptr<DeviceShared>& device, const D3D11_TEXTURE2D_DESC& desc,
                      const D3D11_SUBRESOURCE_DATA* initial, TextureImpl** texture);

// Ends any render pass and submits the recorded work (Present, Flush).
void SubmitContext(DeviceShared& device);

}  // namespace brimora::d3d

#endif
