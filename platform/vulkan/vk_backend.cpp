// The Vulkan drawing backend of the Direct3D 11 / DXGI front. Windows, their
// surfaces and the displays come from the window-system room (platform/wsi).
//
// Recording model: draws run inside a render pass that is opened lazily for
// the bound targets and stays open across draws; every other operation
// (updates, clears, copies, Present, Map) first ends the pass and puts a full
// barrier before itself, so each one sees the results of all work recorded
// before it, in call order, as on Direct3D. Buffer updates use
// vkCmdUpdateBuffer, so a draw reads the values written by the updates made
// before it and not those made after it.
#include <algorithm>
#include <array>
#include <cstring>
#include <map>
#include <utility>

#include "backend.h"
#include "hlsl_compiler.h"
#include "platform_log.h"
#include "vk_device.h"
#include "vk_pipeline.h"
#include "vk_present.h"
#include "vulkan_surface.h"

namespace brimora::d3d {
namespace {

// UNDEFINED marks a format with no mapping, which CreateTexture turns into E_INVALIDARG.
// D24_UNORM_S8_UINT is the one case that needs the device, since the device object decides which
// depth-stencil format stands in for it.
VkFormat TextureFormat(const vk::Device& device, DXGI_FORMAT format) {
  switch (format) {
    case DXGI_FORMAT_R8G8B8A8_UNORM: return VK_FORMAT_R8G8B8A8_UNORM;
    case DXGI_FORMAT_R8G8B8A8_UNORM_SRGB: return VK_FORMAT_R8G8B8A8_SRGB;
    case DXGI_FORMAT_B8G8R8A8_UNORM: return VK_FORMAT_B8G8R8A8_UNORM;
    case DXGI_FORMAT_B8G8R8A8_UNORM_SRGB: return VK_FORMAT_B8G8R8A8_SRGB;
    case DXGI_FORMAT_R32G32B32A32_FLOAT: return VK_FORMAT_R32G32B32A32_SFLOAT;
    case DXGI_FORMAT_R32_FLOAT: return VK_FORMAT_R32_SFLOAT;
    case DXGI_FORMAT_R32_UINT: return VK_FORMAT_R32_UINT;
    case DXGI_FORMAT_D32_FLOAT: return VK_FORMAT_D32_SFLOAT;
    case DXGI_FORMAT_D24_UNORM_S8_UINT: return device.depthStencilFormat();
    default: return VK_FORMAT_UNDEFINED;
  }
}

// Vertex data has its own table: two- and three-component floats are allowed here though not for
// textures, while sRGB and depth formats are left out.
VkFormat VertexFormat(DXGI_FORMAT format) {
  switch (format) {
    case DXGI_FORMAT_R32G32B32A32_FLOAT: return VK_FORMAT_R32G32B32A32_SFLOAT;
    case DXGI_FORMAT_R32G32B32_FLOAT: return VK_FORMAT_R32G32B32_SFLOAT;
    case DXGI_FORMAT_R32G32_FLOAT: return VK_FORMAT_R32G32_SFLOAT;
    case DXGI_FORMAT_R32_FLOAT: return VK_FORMAT_R32_SFLOAT;
    case DXGI_FORMAT_R32_UINT: return VK_FORMAT_R32_UINT;
    case DXGI_FORMAT_R8G8B8A8_UNORM: return VK_FORMAT_R8G8B8A8_UNORM;
    case DXGI_FORMAT_B8G8R8A8_UNORM: return VK_FORMAT_B8G8R8A8_UNORM;
    default: return VK_FORMAT_UNDEFINED;
  }
}

// A value not listed, D3D11_COMPARISON_ALWAYS included, becomes ALWAYS, so a zero-filled
// description lets everything pass instead of rejecting it.
VkCompareOp CompareOp(D3D11_COMPARISON_FUNC f) {
  switch (f) {
    case D3D11_COMPARISON_NEVER: return VK_COMPARE_OP_NEVER;
    case D3D11_COMPARISON_LESS: return VK_COMPARE_OP_LESS;
    case D3D11_COMPARISON_EQUAL: return VK_COMPARE_OP_EQUAL;
    case D3D11_COMPARISON_LESS_EQUAL: return VK_COMPARE_OP_LESS_OR_EQUAL;
    case D3D11_COMPARISON_GREATER: return VK_COMPARE_OP_GREATER;
    case D3D11_COMPARISON_NOT_EQUAL: return VK_COMPARE_OP_NOT_EQUAL;
    case D3D11_COMPARISON_GREATER_EQUAL: return VK_COMPARE_OP_GREATER_OR_EQUAL;
    default: return VK_COMPARE_OP_ALWAYS;
  }
}

// The SAT forms stop at the end of the range and the plain ones wrap: on an 8-bit stencil value of
// 255, INCR_SAT keeps 255 and INCR gives 0. KEEP and values not listed leave the stencil
// unchanged.
VkStencilOp StencilOp(D3D11_STENCIL_OP op) {
  switch (op) {
    case D3D11_STENCIL_OP_ZERO: return VK_STENCIL_OP_ZERO;
    case D3D11_STENCIL_OP_REPLACE: return VK_STENCIL_OP_REPLACE;
    case D3D11_STENCIL_OP_INCR_SAT: return VK_STENCIL_OP_INCREMENT_AND_CLAMP;
    case D3D11_STENCIL_OP_DECR_SAT: return VK_STENCIL_OP_DECREMENT_AND_CLAMP;
    case D3D11_STENCIL_OP_INVERT: return VK_STENCIL_OP_INVERT;
    case D3D11_STENCIL_OP_INCR: return VK_STENCIL_OP_INCREMENT_AND_WRAP;
    case D3D11_STENCIL_OP_DECR: return VK_STENCIL_OP_DECREMENT_AND_WRAP;
    default: return VK_STENCIL_OP_KEEP;
  }
}

// Direct3D has one pair of masks for both faces and Vulkan one pair per face, so PipelineFor
// passes the same masks twice. The reference value stays 0 here; DrawIndexed sets it on the
// command buffer for each draw.
VkStencilOpState StencilState(const D3D11_DEPTH_STENCILOP_DESC& d, UINT8 readMask, UINT8 writeMask) {
  VkStencilOpState s{};
  s.failOp = StencilOp(d.StencilFailOp);
  s.depthFailOp = StencilOp(d.StencilDepthFailOp);
  s.passOp = StencilOp(d.StencilPassOp);
  s.compareOp = CompareOp(d.StencilFunc);
  s.compareMask = readMask;
  s.writeMask = writeMask;
  return s;
}

// Adds the raw bytes of a value to a pipeline key. Nothing separates the values, so the fields
// must keep a fixed order and size for two different states not to give the same key. T has to be
// a plain type: a pointer or a string member would be compared by address, not by content.
template <class T>
void Append(std::string* key, const T& value) {
  key->append(reinterpret_cast<const char*>(&value), sizeof(value));
}

// The pointer is shared because commands that use the buffer hand a copy of it to Track(), which
// keeps the memory alive for the batch even when the Direct3D object is released earlier.
struct VkGpuBuffer final : GpuBuffer {
  std::shared_ptr<vk::Buffer> buffer;
};

// A texture is either an image (render target, depth, ...) or, for
// D3D11_USAGE_STAGING, a linear buffer of rows that the CPU can map.
struct VkGpuTexture final : GpuTexture {
  // CreateTexture sets either image or staging and leaves the other null; the copy, update and map
  // paths test these pointers to learn which kind they were given.
  std::shared_ptr<vk::Image> image;
  std::shared_ptr<vk::Buffer> staging;
  uint32_t rowPitch = 0;  // staging rows, tightly packed
};

// Clears, passes and draws reach the image through the view, so its size, format and aspects are
// read from there and not stored a second time.
struct VkGpuView final : GpuView {
  std::shared_ptr<vk::ImageView> view;
};

// Owns the shader module through a handle whose deleter is given in CreateShader. ModuleOf casts
// its 64-bit raw value back to the Vulkan type.
struct VkGpuShader final : GpuShader {
  std::unique_ptr<vk::Handle> module;
};

// The casts in these helpers are unchecked: the gpu pointer must be non-null and must come from
// the matching Create call of this backend.
const vk::Buffer& BufferOf(const BufferData& b) { return *static_cast<const VkGpuBuffer&>(*b.gpu).buffer; }
const std::shared_ptr<vk::Buffer>& BufferPtr(const BufferData& b) {
  return static_cast<const VkGpuBuffer&>(*b.gpu).buffer;
}
const VkGpuTexture& TextureOf(const TextureData& t) { return static_cast<const VkGpuTexture&>(*t.gpu); }
const std::shared_ptr<vk::ImageView>& ViewOf(const ViewData& v) {
  return static_cast<const VkGpuView&>(*v.gpu).view;
}
VkShaderModule ModuleOf(const ShaderData& s) {
  return reinterpret_cast<VkShaderModule>(static_cast<const VkGpuShader&>(*s.gpu).module->raw());
}

// Declared ahead because both presenters keep a pointer to the backend that creates them.
class VulkanBackend;

// Presents into a window the room makes Vulkan surfaces for.
class WindowPresenter final : public Presenter {
 public:
  WindowPresenter(VulkanBackend* backend, std::unique_ptr<vk::Presenter> presenter)
      : backend_(backend), presenter_(std::move(presenter)) {}
  HRESULT Present(const TextureData& backBuffer) override;

 private:
  // Not owned. Present() goes through it on each call, so the backend must outlive its presenters.
  VulkanBackend* backend_;
  std::unique_ptr<vk::Presenter> presenter_;
};

// A window without Vulkan surfaces (SDL's offscreen video driver, used when
// there is no display): the frame is drawn, but nothing can show it.
class HiddenPresenter final : public Presenter {
 public:
  explicit HiddenPresenter(VulkanBackend* backend) : backend_(backend) {}
  HRESULT Present(const TextureData& backBuffer) override;

 private:
  VulkanBackend* backend_;
};

// Records the front's calls into the device's current command buffer. DrawIndexed opens or reuses
// a render pass, transfers start with BeginTransfer and CPU access with WaitForHost; the last two
// close the pass first. The state of the open pass is kept in plain members without a lock, so
// calls must not overlap. Transfer commands name the GENERAL layout for images, which is why no
// layout changes are recorded between them.
class VulkanBackend final : public Backend {
 public:
  explicit VulkanBackend(std::shared_ptr<vk::Device> device) : vk_(std::move(device)) {
    // 65536 bytes is the largest constant buffer a Direct3D 11 shader can see (4096 vectors of 16
    // bytes) and also the cap DrawIndexed puts on a descriptor's range, so a block of any
    // permitted size can read from this buffer.
    zeroBuffer_ = std::make_shared<vk::Buffer>(vk_.get(), 65536, VK_BUFFER_USAGE_UNIFORM_BUFFER_BIT);
    pipelines_ = std::make_unique<vk::PipelineCache>(vk_->handle());
  }
  ~VulkanBackend() override {
    // A render pass still open is closed before its batch is submitted.
    EndPass();
    // Waits until the GPU has finished with the pipelines and the zero buffer before they are
    // released. The cache holds only the raw device handle, so it has to go while vk_ still keeps
    // the device alive.
    vk_->Finish();
    pipelines_.reset();
    zeroBuffer_.reset();
    vk_->Finish();
  }

  // The constructor cannot return an error, so CreateBackend asks here whether the zero buffer was
  // made.
  bool valid() const { return zeroBuffer_->valid(); }
  vk::Device& device() { return *vk_; }

  HRESULT CreateBuffer(const D3D11_BUFFER_DESC& d, const void* initial,
                       std::shared_ptr<GpuBuffer>* out) override {
    // The flags name only how the buffer is bound. Transfer usage is requested neither here nor
    // for staging buffers, which pass 0, so updates and copies rely on vk::Buffer to add it.
    VkBufferUsageFlags usage = 0;
    if (d.BindFlags & D3D11_BIND_VERTEX_BUFFER) usage |= VK_BUFFER_USAGE_VERTEX_BUFFER_BIT;
    if (d.BindFlags & D3D11_BIND_INDEX_BUFFER) usage |= VK_BUFFER_USAGE_INDEX_BUFFER_BIT;
    if (d.BindFlags & D3D11_BIND_CONSTANT_BUFFER) usage |= VK_BUFFER_USAGE_UNIFORM_BUFFER_BIT;
    auto gpu = std::make_shared<VkGpuBuffer>();
    gpu->buffer = std::make_shared<vk::Buffer>(vk_.get(), d.ByteWidth, usage);
    if (!gpu->buffer->valid()) return E_OUTOFMEMORY;
    // A new buffer is not in use by the GPU yet: its data is written directly.
    if (initial != nullptr) std::memcpy(gpu->buffer->mapped(), initial, d.ByteWidth);
    *out = std::move(gpu);
    return S_OK;
  }

  // Makes a mapped buffer of rows for staging textures and an image for the others, whose first
  // contents go through the same upload path as UpdateTexture. *out is written only on success.
  HRESULT CreateTexture(const D3D11_TEXTURE2D_DESC& desc, const D3D11_SUBRESOURCE_DATA* initial,
                        std::shared_ptr<GpuTexture>* out) override {
    vk::Device& dev = *vk_;
    VkFormat format = TextureFormat(dev, desc.Format);
    if (format == VK_FORMAT_UNDEFINED) return E_INVALIDARG;
    auto gpu = std::make_shared<VkGpuTexture>();
    uint32_t bpp = TextureBytesPerPixel(desc.Format);
    if (desc.Usage == D3D11_USAGE_STAGING) {
      // Rows have no padding: 100 RGBA8 texels give a pitch of 400 bytes. CopyTexture depends on
      // this when it gives the row length as the width in texels.
      gpu->rowPitch = desc.Width * bpp;
      // Widened before multiplying: 16384 x 16384 texels of 16 bytes make 2^32 bytes, which would
      // wrap to 0 in 32 bits.
      gpu->staging = std::make_shared<vk::Buffer>(&dev, VkDeviceSize(gpu->rowPitch) * desc.Height, 0);
      if (!gpu->staging->valid()) return E_OUTOFMEMORY;
      if (initial != nullptr && initial->pSysMem != nullptr) {
        // The caller's rows may lie further apart than the packed ones, so each row is copied by
        // itself, with a separate pitch for source and destination.
        for (uint32_t y = 0; y < desc.Height; ++y) {
          std::memcpy(gpu->staging->mapped() + size_t(y) * gpu->rowPitch,
                      static_cast<const uint8_t*>(initial->pSysMem) + size_t(y) * initial->SysMemPitch,
                      gpu->rowPitch);
        }
      }
      *out = std::move(gpu);
      return S_OK;
    }
    // Asked for whatever the bind flags are, because initial data, updates, clears and copies all
    // reach the image through transfer commands.
    VkImageUsageFlags usage = VK_IMAGE_USAGE_TRANSFER_SRC_BIT | VK_IMAGE_USAGE_TRANSFER_DST_BIT;
    // Grows in step with `usage`: each usage bit has its format feature here, so a format the
    // device cannot use that way is refused before an image is created. A new bind flag needs
    // both.
    VkFormatFeatureFlags needed = VK_FORMAT_FEATURE_TRANSFER_SRC_BIT | VK_FORMAT_FEATURE_TRANSFER_DST_BIT;
    if (desc.BindFlags & D3D11_BIND_RENDER_TARGET) {
      usage |= VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT;
      needed |= VK_FORMAT_FEATURE_COLOR_ATTACHMENT_BIT;
    }
    if (desc.BindFlags & D3D11_BIND_DEPTH_STENCIL) {
      usage |= VK_IMAGE_USAGE_DEPTH_STENCIL_ATTACHMENT_BIT;
      needed |= VK_FORMAT_FEATURE_DEPTH_STENCIL_ATTACHMENT_BIT;
    }
    if (desc.BindFlags & D3D11_BIND_SHADER_RESOURCE) {
      usage |= VK_IMAGE_USAGE_SAMPLED_BIT;
      needed |= VK_FORMAT_FEATURE_SAMPLED_IMAGE_BIT;
    }
    if (!dev.SupportsFormat(format, needed)) return E_INVALIDARG;
    gpu->image = vk::Image::Create(&dev, desc.Width, desc.Height, format, usage);
    if (!gpu->image) return E_OUTOFMEMORY;
    if (initial != nullptr && initial->pSysMem != nullptr) {
      CopyRowsToImage(*gpu, 0, 0, desc.Width, desc.Height, bpp, initial->pSysMem, initial->SysMemPitch);
    }
    *out = std::move(gpu);
    return S_OK;
  }

  HRESULT CreateView(const TextureData& texture, std::shared_ptr<GpuView>* out) override {
    auto gpu = std::make_shared<VkGpuView>();
    // Views are for image textures only: a staging texture has a null image.
    gpu->view = std::make_shared<vk::ImageView>(vk_.get(), TextureOf(texture).image);
    if (!gpu->view->valid()) return E_OUTOFMEMORY;
    *out = std::move(gpu);
    return S_OK;
  }

  HRESULT CreateShader(const ShaderCode& code, std::shared_ptr<GpuShader>* out) override {
    // The program is SPIR-V: whole words, starting with its magic number.
    uint32_t magic = 0;
    // A SPIR-V module starts with a header of five words, hence the minimum of 20 bytes. The size
    // test comes first so that reading the magic number stays inside the data.
    if (code.program.size() % 4 != 0 || code.program.size() < 20) return E_INVALIDARG;
    std::memcpy(&magic, code.program.data(), 4);
    // Compared in host byte order, so a module with swapped bytes is refused as well.
    if (magic != 0x07230203u) return E_INVALIDARG;
    VkShaderModuleCreateInfo info{VK_STRUCTURE_TYPE_SHADER_MODULE_CREATE_INFO};
    info.codeSize = code.program.size();
    info.pCode = reinterpret_cast<const uint32_t*>(code.program.data());
    VkShaderModule module = VK_NULL_HANDLE;
    if (vkCreateShaderModule(vk_->handle(), &info, nullptr, &module) != VK_SUCCESS) {
      return E_INVALIDARG;
    }
    auto gpu = std::make_shared<VkGpuShader>();
    // Handles travel as 64-bit integers so that one class can own different kinds of Vulkan
    // object; the deleter casts back to the type it destroys.
    gpu->module = std::make_unique<vk::Handle>(
        vk_.get(), reinterpret_cast<uint64_t>(module), [](VkDevice d, uint64_t h) {
          vkDestroyShaderModule(d, reinterpret_cast<VkShaderModule>(h), nullptr);
        });
    *out = std::move(gpu);
    return S_OK;
  }

  void UpdateBuffer(const BufferData& buffer, uint32_t offset, uint32_t size, const void* src) override {
    vk::Device& dev = *vk_;
    // No barrier is needed after the write. The pass is closed now, so the next draw must open a
    // new one in EnsurePass, which puts a barrier first, and the next transfer does the same
    // through this call.
    BeginTransfer();
    VkCommandBuffer cmd = dev.Commands();
    dev.Track(BufferPtr(buffer));
    // These are the limits of vkCmdUpdateBuffer. 64 bytes at offset 256 go inline; 6 bytes at
    // offset 2 take the staging path, since a buffer copy has no alignment rule. Both paths take
    // the bytes from src during the call, so the caller may reuse its memory at once.
    if (offset % 4 == 0 && size % 4 == 0 && size <= 65536) {
      // Recorded inline with the draws: the GPU sees the new bytes from here on.
      vkCmdUpdateBuffer(cmd, BufferOf(buffer).handle(), offset, size, src);
    } else {
      auto staging = std::make_shared<vk::Buffer>(&dev, size, 0);
      if (!staging->valid()) return;
      std::memcpy(staging->mapped(), src, size);
      // The local pointer is gone when this returns, before the GPU has run the copy; tracking
      // keeps the staging memory until then.
      dev.Track(staging);
      VkBufferCopy copy{0, offset, size};
      vkCmdCopyBuffer(cmd, staging->handle(), BufferOf(buffer).handle(), 1, &copy);
    }
  }

  void UpdateTexture(const TextureData& texture, uint32_t x, uint32_t y, uint32_t width,
                     uint32_t height, const void* src, UINT rowPitch) override {
    const VkGpuTexture& t = TextureOf(texture);
    // A staging texture has no image and is left unchanged; its contents are changed through
    // MapTexture or CopyTexture.
    if (!t.image) return;
    CopyRowsToImage(t, static_cast<int32_t>(x), static_cast<int32_t>(y), width, height,
                    TextureBytesPerPixel(texture.desc.Format), src, rowPitch);
  }

  void ClearColor(const ViewData& view, const FLOAT rgba[4]) override {
    const auto& v = ViewOf(view);
    const vk::Image& image = *v->image();
    BeginTransfer();
    vk::Device& dev = *vk_;
    dev.Track(v);
    VkClearColorValue value{};
    // An integer image reads the clear value as integers, so the floats are converted: 3.7 becomes
    // 3. Negative values are raised to 0 first, because converting -1.0 to an unsigned type is
    // undefined.
    if (image.format() == VK_FORMAT_R32_UINT) {
      for (int i = 0; i < 4; ++i) value.uint32[i] = static_cast<uint32_t>(std::max(rgba[i], 0.0f));
    } else {
      for (int i = 0; i < 4; ++i) value.float32[i] = rgba[i];
    }
    VkImageSubresourceRange range{VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, 1};
    vkCmdClearColorImage(dev.Commands(), image.handle(), VK_IMAGE_LAYOUT_GENERAL, &value, 1, &range);
  }

  void ClearDepthStencil(const ViewData& view, UINT flags, FLOAT depth, UINT8 stencil) override {
    const auto& v = ViewOf(view);
    const vk::Image& image = *v->image();
    VkImageAspectFlags aspects = 0;
    if (flags & D3D11_CLEAR_DEPTH) aspects |= VK_IMAGE_ASPECT_DEPTH_BIT;
    if (flags & D3D11_CLEAR_STENCIL) aspects |= VK_IMAGE_ASPECT_STENCIL_BIT;
    // Drops aspects the image does not have. A stencil-only clear of a D32_FLOAT texture leaves
    // nothing to do, and returning here, before BeginTransfer, keeps the open render pass going.
    aspects &= image.aspects();
    if (aspects == 0) return;
    BeginTransfer();
    vk::Device& dev = *vk_;
    dev.Track(v);
    VkClearDepthStencilValue value{depth, stencil};
    VkImageSubresourceRange range{aspects, 0, 1, 0, 1};
    vkCmdClearDepthStencilImage(dev.Commands(), image.handle(), VK_IMAGE_LAYOUT_GENERAL, &value, 1,
                                &range);
  }

  void CopyBuffer(const BufferData& dst, const BufferData& src) override {
    vk::Device& dev = *vk_;
    BeginTransfer();
    dev.Track(BufferPtr(dst));
    dev.Track(BufferPtr(src));
    // The length is the destination's, so the source must be at least as large.
    VkBufferCopy copy{0, 0, dst.desc.ByteWidth};
    vkCmdCopyBuffer(dev.Commands(), BufferOf(src).handle(), BufferOf(dst).handle(), 1, &copy);
  }

  // Chooses the command by what each side is: image to image, rows to rows, image to rows for
  // reading back, or rows to image for uploading. One region covers the whole destination, so the
  // source must have the same width and height.
  void CopyTexture(const TextureData& dstData, const TextureData& srcData) override {
    const VkGpuTexture& dt = TextureOf(dstData);
    const VkGpuTexture& st = TextureOf(srcData);
    vk::Device& dev = *vk_;
    const uint32_t w = dstData.desc.Width, h = dstData.desc.Height;
    BeginTransfer();
    VkCommandBuffer cmd = dev.Commands();
    if (dt.image && st.image) {
      dev.Track(dt.image);
      dev.Track(st.image);
      VkImageCopy copy{};
      copy.srcSubresource = {st.image->aspects(), 0, 0, 1};
      copy.dstSubresource = {dt.image->aspects(), 0, 0, 1};
      copy.extent = {w, h, 1};
      vkCmdCopyImage(cmd, st.image->handle(), VK_IMAGE_LAYOUT_GENERAL, dt.image->handle(),
                     VK_IMAGE_LAYOUT_GENERAL, 1, &copy);
    } else if (dt.staging && st.staging) {
      dev.Track(dt.staging);
      dev.Track(st.staging);
      // Staging rows are packed on both sides, so textures of equal size and format can be copied
      // as one run of bytes, without going row by row.
      VkBufferCopy copy{0, 0, st.staging->size()};
      vkCmdCopyBuffer(cmd, st.staging->handle(), dt.staging->handle(), 1, &copy);
    } else if (dt.staging) {
      dev.Track(dt.staging);
      dev.Track(st.image);
      VkBufferImageCopy copy{};
      // Counted in texels, not bytes. The width is right because staging rows carry no padding; a
      // padded rowPitch would need this value changed with it.
      copy.bufferRowLength = w;
      copy.imageSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1};
      copy.imageExtent = {w, h, 1};
      vkCmdCopyImageToBuffer(cmd, st.image->handle(), VK_IMAGE_LAYOUT_GENERAL, dt.staging->handle(), 1,
                             &copy);
    } else {
      dev.Track(st.staging);
      dev.Track(dt.image);
      VkBufferImageCopy copy{};
      copy.bufferRowLength = w;
      copy.imageSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1};
      copy.imageExtent = {w, h, 1};
      vkCmdCopyBufferToImage(cmd, st.staging->handle(), dt.image->handle(), VK_IMAGE_LAYOUT_GENERAL, 1,
                             &copy);
    }
  }

  HRESULT MapBuffer(const BufferData& buffer, uint8_t** data) override {
    // The pointer given out is the very memory the GPU works on, not a copy, so everything
    // recorded so far has to finish first. Each map therefore stalls until the GPU is idle. On
    // failure *data is left as it was.
    HRESULT hr = WaitForHost();
    if (SUCCEEDED(hr)) *data = BufferOf(buffer).mapped();
    return hr;
  }

  HRESULT MapTexture(const TextureData& texture, uint8_t** data) override {
    const VkGpuTexture& t = TextureOf(texture);
    // Tested before the wait, so refusing an image texture neither ends the pass nor stalls.
    if (!t.staging) return E_INVALIDARG;
    HRESULT hr = WaitForHost();
    if (SUCCEEDED(hr)) *data = t.staging->mapped();
    return hr;
  }

  void Flush() override {
    // A render pass cannot stay open across the end of a command buffer. The next draw opens a new
    // pass even when its targets are the same.
    EndPass();
    vk_->Submit();
  }

  bool Lost() const override { return vk_->lost(); }

  // Has three outcomes besides success with a real presenter's swap chain: a window without a
  // native handle is an invalid call, a window that takes no Vulkan surface still succeeds with a
  // presenter that shows nothing, and a failed swap chain is logged and reported as unsupported.
  HRESULT CreatePresenter(HWND window, std::unique_ptr<Presenter>* out) override {
    wsi::NativeHandle native = wsi::NativeHandleOf(window);
    if (native == nullptr) return DXGI_ERROR_INVALID_CALL;
    if (!wsi::TakesVulkanSurface(native)) {
      *out = std::make_unique<HiddenPresenter>(this);
      return S_OK;
    }
    std::string error;
    std::unique_ptr<vk::Presenter> presenter = vk::Presenter::Create(vk_.get(), native, &error);
    if (!presenter) {
      log::Info("Direct3D 11 on Vulkan: no swap chain for the window: " + error);
      return DXGI_ERROR_UNSUPPORTED;
    }
    *out = std::make_unique<WindowPresenter>(this, std::move(presenter));
    return S_OK;
  }

  void DrawIndexed(const DrawCall& d) override;

  // Ends the render pass, if one is open, so that non-draw work can follow.
  void EndPass() {
    if (!inPass_) return;
    vkCmdEndRenderPass(vk_->Commands());
    inPass_ = false;
    // Lets go of the targets, so a closed pass does not keep them alive. The batch holds its own
    // references to the views, taken in EnsurePass.
    passColor_.reset();
    passDepth_.reset();
  }

 private:
  // Ends any pass and orders what follows after everything before.
  void BeginTransfer() {
    // Must come before the barrier: inside a render pass a pipeline barrier is allowed only with a
    // matching subpass self-dependency, and copy and clear commands on whole images are not
    // allowed at all.
    EndPass();
    vk_->Barrier();
  }

  // Waits for everything recorded so far, with the device's writes made
  // visible to the host.
  HRESULT WaitForHost() {
    EndPass();
    VkMemoryBarrier barrier{VK_STRUCTURE_TYPE_MEMORY_BARRIER};
    // Waiting for the GPU completes the commands but does not by itself make their writes visible
    // to the CPU. This barrier does, and it has to be recorded before Finish() submits the batch.
    // Host writes are included because mapped memory may be written as well as read.
    barrier.srcAccessMask = VK_ACCESS_MEMORY_WRITE_BIT;
    barrier.dstAccessMask = VK_ACCESS_HOST_READ_BIT | VK_ACCESS_HOST_WRITE_BIT;
    vkCmdPipelineBarrier(vk_->Commands(), vk::kStagesUsed, VK_PIPELINE_STAGE_HOST_BIT,
                         0, 1, &barrier, 0, nullptr, 0, nullptr);
    return vk_->Finish() == VK_SUCCESS ? S_OK : DXGI_ERROR_DEVICE_REMOVED;
  }

  // Uploads a rectangle for CreateTexture and UpdateTexture. The rows are copied into a staging
  // buffer during the call, so src may be freed on return although the GPU reads the data later.
  void CopyRowsToImage(const VkGpuTexture& texture, int32_t x, int32_t y, uint32_t width, uint32_t height,
                       uint32_t bpp, const void* src, UINT rowPitch) {
    vk::Device& dev = *vk_;
    size_t row = size_t(width) * bpp;
    auto staging = std::make_shared<vk::Buffer>(&dev, VkDeviceSize(row) * height, 0);
    if (!staging->valid()) return;
    for (uint32_t r = 0; r < height; ++r) {
      // With a width of 3, 4 bytes per pixel and a rowPitch of 16, source rows start at 0, 16, 32
      // and staging rows at 0, 12, 24. Only the 12 used bytes of each row are read, so the last
      // one needs no padding behind it.
      std::memcpy(staging->mapped() + r * row, static_cast<const uint8_t*>(src) + size_t(r) * rowPitch, row);
    }
    BeginTransfer();
    dev.Track(staging);
    dev.Track(texture.image);
    // The zero bufferRowLength tells Vulkan that the rows are packed to the width of imageExtent,
    // as the loop above left them.
    VkBufferImageCopy copy{};
    copy.imageSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1};
    copy.imageOffset = {x, y, 0};
    copy.imageExtent = {width, height, 1};
    vkCmdCopyBufferToImage(dev.Commands(), staging->handle(), texture.image->handle(),
                           VK_IMAGE_LAYOUT_GENERAL, 1, &copy);
  }

  // Set 0 holds the constant buffers both programs read: the vertex stage's
  // registers are bindings 0..13, the pixel stage's are shifted up by
  // kHlslPixelBindingShift. Null on failure.
  const vk::PipelineLayout* PipelineLayout(const ShaderData& vs, const ShaderData* ps) {
    // 0 stands for a draw without a pixel shader, here and in PipelineFor's key, so a real shader
    // must not have the id 0.
    auto key = std::make_pair(vs.id, ps != nullptr ? ps->id : 0);
    if (const vk::PipelineLayout* cached = pipelines_->FindLayout(key)) return cached;

    std::vector<VkDescriptorSetLayoutBinding> bindings;
    auto add = [&](const ShaderData& shader, VkShaderStageFlags stage, uint32_t shift) {
      for (const ShaderBlock& block : shader.code.blocks) {
        VkDescriptorSetLayoutBinding b{};
        // Register 1 becomes binding 1 for the vertex stage and 1 + 16 = 17 for the pixel stage. A
        // cbuffer used by both programs thus takes two bindings. DrawIndexed computes dstBinding
        // by the same rule, and the two must change together.
        b.binding = block.reg + shift;
        b.descriptorType = VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER;
        b.descriptorCount = 1;
        b.stageFlags = stage;
        bindings.push_back(b);
      }
    };
    add(vs, VK_SHADER_STAGE_VERTEX_BIT, 0);
    if (ps != nullptr) add(*ps, VK_SHADER_STAGE_FRAGMENT_BIT, kHlslPixelBindingShift);
    return pipelines_->AddLayout(key, bindings);
  }

  VkPipeline PipelineFor(const DrawCall& d, VkRenderPass pass, VkPipelineLayout layout);
  bool EnsurePass(const DrawCall& d, VkRenderPass pass, VkExtent2D* extent);

  // Declared before the objects made from it, so it is destroyed after them.
  std::shared_ptr<vk::Device> vk_;
  // Read by constant-buffer slots that nothing is bound to (zeros, as D3D).
  std::shared_ptr<vk::Buffer> zeroBuffer_;
  // Render passes, layouts and pipelines, by the state they were made from.
  std::unique_ptr<vk::PipelineCache> pipelines_;

  // The open render pass and the targets it was opened for.
  bool inPass_ = false;
  // Owning references, not bare pointers: while they are held, no new view can appear at the same
  // address, so EnsurePass can compare pointers to recognise the targets.
  std::shared_ptr<ViewData> passColor_, passDepth_;
};

HRESULT WindowPresenter::Present(const TextureData& backBuffer) {
  // The presenter's work has to follow the draws and lie outside their render pass.
  backend_->EndPass();
  switch (presenter_->Present(TextureOf(backBuffer).image)) {
    case vk::Presenter::Result::Presented:
      // Reached only when a frame was really presented; the other results return without waiting
      // for the display. DXGI_STATUS_OCCLUDED is a success code, so callers that test only for
      // failure carry on drawing.
      wsi::WaitForDisplay();
      return S_OK;
    case vk::Presenter::Result::Occluded: return DXGI_STATUS_OCCLUDED;
    case vk::Presenter::Result::DeviceLost: return DXGI_ERROR_DEVICE_REMOVED;
    default: return E_FAIL;
  }
}

HRESULT HiddenPresenter::Present(const TextureData&) {
  // The frame is still submitted, so recorded work does not pile up from one Present to the next.
  backend_->Flush();
  return backend_->Lost() ? DXGI_ERROR_DEVICE_REMOVED : DXGI_STATUS_OCCLUDED;
}

// Leaves a render pass open on the draw's targets and reports the area they share. If the
// framebuffer cannot be made it returns false with no pass open, since the earlier one has been
// closed by then.
bool VulkanBackend::EnsurePass(const DrawCall& d, VkRenderPass pass, VkExtent2D* extent) {
  std::vector<VkImageView> attachments;
  // Starts at the maximum so that the smallest attachment decides: colour at 1280x720 with depth
  // at 1024x1024 gives 1024x720. Vulkan does not let a framebuffer be larger than its attachments.
  VkExtent2D size{UINT32_MAX, UINT32_MAX};
  // Colour comes before depth, and an absent target takes no place. The render pass must list its
  // attachments in the same order.
  for (const auto* v : {&d.color, &d.depth}) {
    if (!*v) continue;
    const auto& view = ViewOf(**v);
    const vk::Image& image = *view->image();
    attachments.push_back(view->handle());
    size.width = std::min(size.width, image.width());
    size.height = std::min(size.height, image.height());
  }
  *extent = size;
  // The extent is already set at this point because the scissor needs it for a reused pass too.
  // `pass` need not be compared: it is looked up by the formats of these same targets.
  if (inPass_ && passColor_ == d.color && passDepth_ == d.depth) return true;
  EndPass();
  vk::Device& dev = *vk_;
  // Makes earlier clears, copies and updates visible to the draws that follow. It has to stand
  // before the pass begins.
  dev.Barrier();

  VkFramebufferCreateInfo info{VK_STRUCTURE_TYPE_FRAMEBUFFER_CREATE_INFO};
  info.renderPass = pass;
  info.attachmentCount = static_cast<uint32_t>(attachments.size());
  info.pAttachments = attachments.data();
  info.width = size.width;
  info.height = size.height;
  info.layers = 1;
  VkFramebuffer framebuffer = VK_NULL_HANDLE;
  if (vkCreateFramebuffer(dev.handle(), &info, nullptr, &framebuffer) != VK_SUCCESS) return false;
  // Lives as long as the batch that uses it.
  dev.Track(std::make_shared<vk::Handle>(&dev, reinterpret_cast<uint64_t>(framebuffer),
                                         [](VkDevice device, uint64_t h) {
                                           vkDestroyFramebuffer(device, reinterpret_cast<VkFramebuffer>(h), nullptr);
                                         }));
  // EndPass drops passColor_ and passDepth_ while the GPU may not have run the pass yet, so the
  // batch needs references of its own.
  if (d.color) dev.Track(ViewOf(*d.color));
  if (d.depth) dev.Track(ViewOf(*d.depth));

  VkRenderPassBeginInfo begin{VK_STRUCTURE_TYPE_RENDER_PASS_BEGIN_INFO};
  begin.renderPass = pass;
  begin.framebuffer = framebuffer;
  begin.renderArea = {{0, 0}, size};
  // No clear values are given: clearing has its own commands, and a pass that was closed for an
  // update and opened again has to keep what was drawn before.
  vkCmdBeginRenderPass(dev.Commands(), &begin, VK_SUBPASS_CONTENTS_INLINE);
  inPass_ = true;
  passColor_ = d.color;
  passDepth_ = d.depth;
  return true;
}

// Finds the pipeline for the draw's state, or builds it on first use. Whatever shapes the pipeline
// has to be reflected in the key, or a draw would get one made for other state. Viewport, scissor,
// stencil reference and buffer offsets are set on the command buffer instead, so changing them
// makes no new pipeline.
VkPipeline VulkanBackend::PipelineFor(const DrawCall& d, VkRenderPass pass, VkPipelineLayout layout) {
  const D3D11_RASTERIZER_DESC& rs = d.raster;
  const D3D11_DEPTH_STENCIL_DESC& ds = d.depthStencil;

  vk::GraphicsPipelineDesc desc;
  for (const VertexAttribute& a : d.attributes) {
    desc.attributes.push_back({a.location, a.slot, VertexFormat(a.format), a.offset});
  }

  std::string key;
  Append(&key, d.vs->id);
  Append(&key, d.ps ? d.ps->id : uint64_t{0});
  Append(&key, d.layout->id);
  // The render pass is looked up by attachment formats, so its handle stands for them in the key,
  // and for whether there is a colour target.
  Append(&key, pass);
  Append(&key, d.topology);
  // The whole description goes in, also fields that are not used below, so two states that differ
  // only in such a field get separate pipelines.
  Append(&key, rs);
  Append(&key, ds);
  for (const VertexStream& s : d.streams) {
    Append(&key, s.slot);
    Append(&key, s.stride);
    desc.bindings.push_back({s.slot, s.stride,
                             s.perInstance ? VK_VERTEX_INPUT_RATE_INSTANCE : VK_VERTEX_INPUT_RATE_VERTEX});
  }
  if (VkPipeline cached = pipelines_->FindPipeline(key); cached != VK_NULL_HANDLE) return cached;

  desc.vertexModule = ModuleOf(*d.vs);
  desc.vertexEntry = d.vs->code.entryPoint;
  // Without a pixel shader the fragment stage stays empty, as in a draw that writes depth only.
  if (d.ps) {
    desc.fragmentModule = ModuleOf(*d.ps);
    desc.fragmentEntry = d.ps->code.entryPoint;
  }
  desc.layout = layout;
  desc.renderPass = pass;
  desc.hasColor = d.color != nullptr;
  switch (d.topology) {
    case D3D11_PRIMITIVE_TOPOLOGY_POINTLIST: desc.topology = VK_PRIMITIVE_TOPOLOGY_POINT_LIST; break;
    case D3D11_PRIMITIVE_TOPOLOGY_LINELIST: desc.topology = VK_PRIMITIVE_TOPOLOGY_LINE_LIST; break;
    case D3D11_PRIMITIVE_TOPOLOGY_LINESTRIP: desc.topology = VK_PRIMITIVE_TOPOLOGY_LINE_STRIP; break;
    case D3D11_PRIMITIVE_TOPOLOGY_TRIANGLESTRIP: desc.topology = VK_PRIMITIVE_TOPOLOGY_TRIANGLE_STRIP; break;
    default: desc.topology = VK_PRIMITIVE_TOPOLOGY_TRIANGLE_LIST; break;
  }

  // Vulkan forbids these settings unless the device was created with the feature. Where one is
  // absent, wireframe falls back to solid fill, depth stays clipped and the bias clamp becomes 0,
  // so the pipeline can still be made.
  const VkPhysicalDeviceFeatures& features = vk_->enabledFeatures();
  // The viewport's negative height gives Direct3D's downward y in framebuffer
  // space, so Direct3D's winding words carry over unchanged.
  desc.raster.polygonMode = rs.FillMode == D3D11_FILL_WIREFRAME && features.fillModeNonSolid
                                ? VK_POLYGON_MODE_LINE
                                : VK_POLYGON_MODE_FILL;
  desc.raster.cullMode = rs.CullMode == D3D11_CULL_BACK    ? VK_CULL_MODE_BACK_BIT
                         : rs.CullMode == D3D11_CULL_FRONT ? VK_CULL_MODE_FRONT_BIT
                                                           : VK_CULL_MODE_NONE;
  desc.raster.frontFace = rs.FrontCounterClockwise ? VK_FRONT_FACE_COUNTER_CLOCKWISE : VK_FRONT_FACE_CLOCKWISE;
  // The two switches are opposites: Direct3D turns clipping off where Vulkan turns clamping on.
  desc.raster.depthClampEnable = !rs.DepthClipEnable && features.depthClamp ? VK_TRUE : VK_FALSE;
  desc.raster.depthBiasEnable = rs.DepthBias != 0 || rs.SlopeScaledDepthBias != 0.0f;
  desc.raster.depthBiasConstantFactor = static_cast<float>(rs.DepthBias);
  desc.raster.depthBiasClamp = features.depthBiasClamp ? rs.DepthBiasClamp : 0.0f;
  desc.raster.depthBiasSlopeFactor = rs.SlopeScaledDepthBias;
  desc.raster.lineWidth = 1.0f;

  desc.depthStencil.depthTestEnable = ds.DepthEnable ? VK_TRUE : VK_FALSE;
  // Without the depth test nothing is written to depth, whatever the write mask says.
  desc.depthStencil.depthWriteEnable =
      ds.DepthEnable && ds.DepthWriteMask == D3D11_DEPTH_WRITE_MASK_ALL ? VK_TRUE : VK_FALSE;
  desc.depthStencil.depthCompareOp = CompareOp(ds.DepthFunc);
  desc.depthStencil.stencilTestEnable = ds.StencilEnable ? VK_TRUE : VK_FALSE;
  desc.depthStencil.front = StencilState(ds.FrontFace, ds.StencilReadMask, ds.StencilWriteMask);
  desc.depthStencil.back = StencilState(ds.BackFace, ds.StencilReadMask, ds.StencilWriteMask);

  return pipelines_->AddPipeline(key, desc);
}

// Finds the render pass, layout, pipeline and descriptors before recording the draw itself. The
// call returns nothing, so a failure in any of these steps drops the draw.
void VulkanBackend::DrawIndexed(const DrawCall& d) {
  vk::Device& dev = *vk_;
  VkFormat colorFormat = d.color ? ViewOf(*d.color)->image()->format() : VK_FORMAT_UNDEFINED;
  VkFormat depthFormat = d.depth ? ViewOf(*d.depth)->image()->format() : VK_FORMAT_UNDEFINED;
  VkRenderPass pass = pipelines_->RenderPass(colorFormat, depthFormat);
  const vk::PipelineLayout* layout = PipelineLayout(*d.vs, d.ps.get());
  if (pass == VK_NULL_HANDLE || layout == nullptr) return;
  VkPipeline pipeline = PipelineFor(d, pass, layout->pipeline);
  if (pipeline == VK_NULL_HANDLE) return;

  // Constant buffers: one descriptor set per draw.
  VkDescriptorSet set = VK_NULL_HANDLE;
  std::vector<VkDescriptorBufferInfo> infos;
  std::vector<VkWriteDescriptorSet> writes;
  infos.reserve(d.constants.size());
  for (const ConstantBinding& c : d.constants) {
    const vk::Buffer* buffer = zeroBuffer_.get();
    if (c.buffer) {
      buffer = &BufferOf(*c.buffer);
      dev.Track(BufferPtr(*c.buffer));
    }
    // Capped at the constant-buffer limit: a 256-byte buffer is bound whole, a larger one than
    // 65536 bytes only by its first 65536.
    infos.push_back({buffer->handle(), 0, std::min<VkDeviceSize>(buffer->size(), 65536)});
    VkWriteDescriptorSet w{VK_STRUCTURE_TYPE_WRITE_DESCRIPTOR_SET};
    w.dstBinding = c.block->reg + (c.stage == ShaderStage::Pixel ? kHlslPixelBindingShift : 0);
    w.descriptorCount = 1;
    w.descriptorType = VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER;
    writes.push_back(w);
  }
  if (!writes.empty()) {
    // Taken anew each time because a set must not be rewritten while recorded commands still refer
    // to it. Programs without constant buffers need none.
    set = dev.AllocateDescriptorSet(layout->set);
    if (set == VK_NULL_HANDLE) return;
    for (size_t i = 0; i < writes.size(); ++i) {
      // Pointers into infos are taken only now that it has its full size; growing it afterwards
      // would leave them dangling.
      writes[i].dstSet = set;
      writes[i].pBufferInfo = &infos[i];
    }
    vkUpdateDescriptorSets(dev.handle(), static_cast<uint32_t>(writes.size()), writes.data(), 0, nullptr);
  }

  VkExtent2D extent;
  // From here on only commands allowed inside a render pass may be recorded, until EndPass.
  if (!EnsurePass(d, pass, &extent)) return;
  VkCommandBuffer cmd = dev.Commands();
  vkCmdBindPipeline(cmd, VK_PIPELINE_BIND_POINT_GRAPHICS, pipeline);
  // Direct3D's viewport, flipped: Vulkan's y then runs downward as Direct3D's.
  const D3D11_VIEWPORT& vp = d.viewport;
  // For a viewport at 0 with height 720, y is 720 and the height -720: clip-space y of +1 lands on
  // row 0 and -1 on row 720. PipelineFor's choice of front face depends on this flip.
  VkViewport viewport{vp.TopLeftX, vp.TopLeftY + vp.Height, vp.Width, -vp.Height, vp.MinDepth, vp.MaxDepth};
  vkCmdSetViewport(cmd, 0, 1, &viewport);
  VkRect2D scissor{{0, 0}, extent};
  vkCmdSetScissor(cmd, 0, 1, &scissor);
  vkCmdSetStencilReference(cmd, VK_STENCIL_FACE_FRONT_AND_BACK, d.stencilRef);
  for (const VertexStream& s : d.streams) {
    VkBuffer handle = BufferOf(*s.buffer).handle();
    VkDeviceSize offset = s.offset;
    // Bound one at a time, so the slots in use may have gaps between them.
    vkCmdBindVertexBuffers(cmd, s.slot, 1, &handle, &offset);
    dev.Track(BufferPtr(*s.buffer));
  }
  // Every index format other than R32_UINT is read as 16-bit.
  vkCmdBindIndexBuffer(cmd, BufferOf(*d.indexBuffer).handle(), d.indexOffset,
                       d.indexFormat == DXGI_FORMAT_R32_UINT ? VK_INDEX_TYPE_UINT32 : VK_INDEX_TYPE_UINT16);
  dev.Track(BufferPtr(*d.indexBuffer));
  if (set != VK_NULL_HANDLE) {
    vkCmdBindDescriptorSets(cmd, VK_PIPELINE_BIND_POINT_GRAPHICS, layout->pipeline, 0, 1, &set, 0, nullptr);
  }
  // Draws a single instance. The base vertex is added to each index: index 3 with a base of 100
  // fetches vertex 103.
  vkCmdDrawIndexed(cmd, d.indexCount, 1, d.startIndex, d.baseVertex, 0);
}

}  // namespace

// `error` must not be null, as it is written through here. The backend is returned only when its
// zero buffer exists, so draws can use that buffer without testing it.
std::shared_ptr<Backend> CreateBackend(HWND /*window*/, std::string* error) {
  std::shared_ptr<vk::Device> device = vk::Device::Create(error);
  if (!device) return nullptr;
  auto backend = std::make_shared<VulkanBackend>(std::move(device));
  if (!backend->valid()) {
    *error = "no memory for the device's zero buffer";
    return nullptr;
  }
  return backend;
}

// Looks only for an instance and a suitable physical device. No logical device is made, so
// CreateBackend can still fail after this has returned true.
bool AdapterAvailable() {
  std::shared_ptr<vk::Instance> instance = vk::Instance::Acquire(nullptr);
  return instance && instance->ChoosePhysicalDevice() != VK_NULL_HANDLE;
}

void BackendLog(const std::string& text) { log::Info(text); }

}  // namespace brimora::d3d
