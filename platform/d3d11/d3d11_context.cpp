#include "d3d11_context.h"

#include <algorithm>
#include <cstring>

#include "hlsl_compiler.h"
#include "vk_pipeline.h"

namespace brimora::d3d {
namespace {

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

// The state Direct3D uses when none is bound.
D3D11_RASTERIZER_DESC DefaultRasterizer() {
  D3D11_RASTERIZER_DESC d{};
  d.FillMode = D3D11_FILL_SOLID;
  d.CullMode = D3D11_CULL_BACK;
  d.DepthClipEnable = TRUE;
  return d;
}

D3D11_DEPTH_STENCIL_DESC DefaultDepthStencil() {
  D3D11_DEPTH_STENCIL_DESC d{};
  d.DepthEnable = TRUE;
  d.DepthWriteMask = D3D11_DEPTH_WRITE_MASK_ALL;
  d.DepthFunc = D3D11_COMPARISON_LESS;
  d.StencilReadMask = 0xff;
  d.StencilWriteMask = 0xff;
  D3D11_DEPTH_STENCILOP_DESC face{D3D11_STENCIL_OP_KEEP, D3D11_STENCIL_OP_KEEP,
                                  D3D11_STENCIL_OP_KEEP, D3D11_COMPARISON_ALWAYS};
  d.FrontFace = face;
  d.BackFace = face;
  return d;
}

template <class T>
void Append(std::string* key, const T& value) {
  key->append(reinterpret_cast<const char*>(&value), sizeof(value));
}

}  // namespace

// --- Binding --------------------------------------------------------------------

void ImmediateContext::SetConstantBuffers(ShaderStage stage, UINT start, UINT count,
                                          ID3D11Buffer* const* buffers) {
  auto& slots = stage == ShaderStage::Vertex ? vsConstants_ : psConstants_;
  for (UINT i = 0; i < count && start + i < kConstantSlots; ++i) {
    ID3D11Buffer* b = buffers != nullptr ? buffers[i] : nullptr;
    slots[start + i] = b != nullptr ? static_cast<BufferImpl*>(b)->data() : nullptr;
  }
}

void ImmediateContext::SetVertexBuffers(UINT start, UINT count, ID3D11Buffer* const* buffers,
                                        const UINT* strides, const UINT* offsets) {
  for (UINT i = 0; i < count && start + i < kVertexSlots; ++i) {
    VertexBinding& slot = vertexBuffers_[start + i];
    ID3D11Buffer* b = buffers != nullptr ? buffers[i] : nullptr;
    slot.buffer = b != nullptr ? static_cast<BufferImpl*>(b)->data() : nullptr;
    slot.stride = strides != nullptr ? strides[i] : 0;
    slot.offset = offsets != nullptr ? offsets[i] : 0;
  }
}

void ImmediateContext::SetIndexBuffer(std::shared_ptr<BufferData> buffer, DXGI_FORMAT format,
                                      UINT offset) {
  indexBuffer_ = std::move(buffer);
  indexType_ = format == DXGI_FORMAT_R32_UINT ? VK_INDEX_TYPE_UINT32 : VK_INDEX_TYPE_UINT16;
  indexOffset_ = offset;
}

void ImmediateContext::SetRenderTargets(std::shared_ptr<ViewData> color,
                                        std::shared_ptr<ViewData> depth) {
  color_ = std::move(color);
  depth_ = std::move(depth);
}

void ImmediateContext::SetDepthStencilState(std::shared_ptr<DepthStencilData> state,
                                            UINT stencilRef) {
  depthState_ = std::move(state);
  stencilRef_ = stencilRef;
}

void ImmediateContext::SetViewports(UINT count, const D3D11_VIEWPORT* viewports) {
  hasViewport_ = count > 0 && viewports != nullptr;
  if (hasViewport_) viewport_ = viewports[0];
}

// --- Command stream -------------------------------------------------------------

void ImmediateContext::EndPass() {
  if (!inPass_) return;
  vkCmdEndRenderPass(device_->vk->Commands());
  inPass_ = false;
  passColor_.reset();
  passDepth_.reset();
}

void ImmediateContext::BeginTransfer() {
  EndPass();
  device_->vk->Barrier();
}

void ImmediateContext::Submit() {
  EndPass();
  device_->vk->Submit();
}

// --- Updates and copies ---------------------------------------------------------

void ImmediateContext::UpdateBuffer(const BufferData& buffer, VkDeviceSize offset,
                                    VkDeviceSize size, const void* src) {
  vk::Device& dev = *device_->vk;
  BeginTransfer();
  VkCommandBuffer cmd = dev.Commands();
  dev.Track(buffer.buffer);
  if (offset % 4 == 0 && size % 4 == 0 && size <= 65536) {
    // Recorded inline with the draws: the GPU sees the new bytes from here on.
    vkCmdUpdateBuffer(cmd, buffer.buffer->handle(), offset, size, src);
  } else {
    auto staging = std::make_shared<vk::Buffer>(&dev, size, 0);
    if (!staging->valid()) return;
    std::memcpy(staging->mapped(), src, static_cast<size_t>(size));
    dev.Track(staging);
    VkBufferCopy copy{0, offset, size};
    vkCmdCopyBuffer(cmd, staging->handle(), buffer.buffer->handle(), 1, &copy);
  }
}

void ImmediateContext::CopyRowsToImage(const TextureData& texture, int32_t x, int32_t y,
                                       uint32_t width, uint32_t height, const void* src,
                                       UINT rowPitch) {
  vk::Device& dev = *device_->vk;
  uint32_t bpp = TextureBytesPerPixel(texture.desc.Format);
  size_t row = size_t(width) * bpp;
  auto staging = std::make_shared<vk::Buffer>(&dev, VkDeviceSize(row) * height, 0);
  if (!staging->valid()) return;
  for (uint32_t r = 0; r < height; ++r) {
    std::memcpy(staging->mapped() + r * row, static_cast<const uint8_t*>(src) + size_t(r) * rowPitch, row);
  }
  BeginTransfer();
  dev.Track(staging);
  dev.Track(texture.image);
  VkBufferImageCopy copy{};
  copy.imageSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1};
  copy.imageOffset = {x, y, 0};
  copy.imageExtent = {width, height, 1};
  vkCmdCopyBufferToImage(dev.Commands(), staging->handle(), texture.image->handle(),
                         VK_IMAGE_LAYOUT_GENERAL, 1, &copy);
}

void ImmediateContext::UploadImage(const TextureData& texture, const void* src, UINT rowPitch) {
  CopyRowsToImage(texture, 0, 0, texture.desc.Width, texture.desc.Height, src, rowPitch);
}

void ImmediateContext::UpdateSubresource(ID3D11Resource* dst, UINT subresource,
                                         const D3D11_BOX* box, const void* src, UINT rowPitch,
                                         UINT /*depthPitch*/) {
  if (dst == nullptr || src == nullptr || subresource != 0) return;
  if (auto buffer = BufferOf(dst)) {
    // Direct3D updates default-usage buffers only; a constant buffer always
    // as a whole.
    UINT begin = 0, end = buffer->desc.ByteWidth;
    if (box != nullptr) {
      if ((buffer->desc.BindFlags & D3D11_BIND_CONSTANT_BUFFER) || box->left >= box->right ||
          box->right > buffer->desc.ByteWidth) {
        return;
      }
      begin = box->left;
      end = box->right;
    }
    if (buffer->desc.Usage != D3D11_USAGE_DEFAULT) return;
    UpdateBuffer(*buffer, begin, end - begin, src);
    return;
  }
  if (auto texture = TextureOf(dst)) {
    if (!texture->image || texture->desc.Usage != D3D11_USAGE_DEFAULT ||
        vk::IsDepthFormat(texture->image->format())) {
      return;
    }
    UINT left = 0, top = 0, right = texture->desc.Width, bottom = texture->desc.Height;
    if (box != nullptr) {
      if (box->left >= box->right || box->top >= box->bottom || box->right > right ||
          box->bottom > bottom) {
        return;
      }
      left = box->left;
      top = box->top;
      right = box->right;
      bottom = box->bottom;
    }
    CopyRowsToImage(*texture, static_cast<int32_t>(left), static_cast<int32_t>(top), right - left,
                    bottom - top, src, rowPitch);
  }
}

void ImmediateContext::CopyResource(ID3D11Resource* dst, ID3D11Resource* src) {
  if (dst == nullptr || src == nullptr || dst == src) return;
  vk::Device& dev = *device_->vk;
  auto db = BufferOf(dst), sb = BufferOf(src);
  if (db && sb) {
    if (db->desc.ByteWidth != sb->desc.ByteWidth || db->desc.Usage == D3D11_USAGE_IMMUTABLE) return;
    BeginTransfer();
    dev.Track(db->buffer);
    dev.Track(sb->buffer);
    VkBufferCopy copy{0, 0, db->desc.ByteWidth};
    vkCmdCopyBuffer(dev.Commands(), sb->buffer->handle(), db->buffer->handle(), 1, &copy);
    return;
  }
  auto dt = TextureOf(dst), st = TextureOf(src);
  if (!dt || !st || dt->desc.Width != st->desc.Width || dt->desc.Height != st->desc.Height ||
      dt->desc.Format != st->desc.Format || dt->desc.Usage == D3D11_USAGE_IMMUTABLE) {
    return;
  }
  const uint32_t w = dt->desc.Width, h = dt->desc.Height;
  BeginTransfer();
  VkCommandBuffer cmd = dev.Commands();
  if (dt->image && st->image) {
    dev.Track(dt->image);
    dev.Track(st->image);
    VkImageCopy copy{};
    copy.srcSubresource = {st->image->aspects(), 0, 0, 1};
    copy.dstSubresource = {dt->image->aspects(), 0, 0, 1};
    copy.extent = {w, h, 1};
    vkCmdCopyImage(cmd, st->image->handle(), VK_IMAGE_LAYOUT_GENERAL, dt->image->handle(),
                   VK_IMAGE_LAYOUT_GENERAL, 1, &copy);
  } else if (dt->staging && st->staging) {
    dev.Track(dt->staging);
    dev.Track(st->staging);
    VkBufferCopy copy{0, 0, st->staging->size()};
    vkCmdCopyBuffer(cmd, st->staging->handle(), dt->staging->handle(), 1, &copy);
  } else if (vk::IsDepthFormat(dt->image ? dt->image->format() : st->image->format())) {
    return;  // depth-stencil data has no linear layout here
  } else if (dt->staging) {
    dev.Track(dt->staging);
    dev.Track(st->image);
    VkBufferImageCopy copy{};
    copy.bufferRowLength = w;
    copy.imageSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1};
    copy.imageExtent = {w, h, 1};
    vkCmdCopyImageToBuffer(cmd, st->image->handle(), VK_IMAGE_LAYOUT_GENERAL,
                           dt->staging->handle(), 1, &copy);
  } else {
    dev.Track(st->staging);
    dev.Track(dt->image);
    VkBufferImageCopy copy{};
    copy.bufferRowLength = w;
    copy.imageSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1};
    copy.imageExtent = {w, h, 1};
    vkCmdCopyBufferToImage(cmd, st->staging->handle(), dt->image->handle(),
                           VK_IMAGE_LAYOUT_GENERAL, 1, &copy);
  }
}

HRESULT ImmediateContext::Map(ID3D11Resource* resource, UINT subresource, D3D11_MAP type,
                              UINT /*flags*/, D3D11_MAPPED_SUBRESOURCE* mapped) {
  if (mapped != nullptr) *mapped = {};
  if (resource == nullptr || mapped == nullptr || subresource != 0) return E_INVALIDARG;
  uint8_t* data = nullptr;
  UINT cpuAccess = 0, rowPitch = 0, depthPitch = 0;
  if (auto t = TextureOf(resource)) {
    if (!t->staging) return E_INVALIDARG;
    data = t->staging->mapped();
    cpuAccess = t->desc.CPUAccessFlags;
    rowPitch = t->rowPitch;
    depthPitch = t->rowPitch * t->desc.Height;
  } else if (auto b = BufferOf(resource)) {
    if (b->desc.Usage != D3D11_USAGE_STAGING) return E_INVALIDARG;
    data = b->buffer->mapped();
    cpuAccess = b->desc.CPUAccessFlags;
    rowPitch = depthPitch = b->desc.ByteWidth;
  } else {
    return E_INVALIDARG;
  }
  bool reads = type == D3D11_MAP_READ || type == D3D11_MAP_READ_WRITE;
  bool writes = type == D3D11_MAP_WRITE || type == D3D11_MAP_READ_WRITE;
  if ((!reads && !writes) || (reads && !(cpuAccess & D3D11_CPU_ACCESS_READ)) ||
      (writes && !(cpuAccess & D3D11_CPU_ACCESS_WRITE))) {
    return E_INVALIDARG;
  }
  // Wait for everything recorded so far, with the device's writes made
  // visible to the host.
  EndPass();
  vk::Device& dev = *device_->vk;
  VkMemoryBarrier barrier{VK_STRUCTURE_TYPE_MEMORY_BARRIER};
  barrier.srcAccessMask = VK_ACCESS_MEMORY_WRITE_BIT;
  barrier.dstAccessMask = VK_ACCESS_HOST_READ_BIT | VK_ACCESS_HOST_WRITE_BIT;
  vkCmdPipelineBarrier(dev.Commands(), VK_PIPELINE_STAGE_ALL_COMMANDS_BIT, VK_PIPELINE_STAGE_HOST_BIT,
                       0, 1, &barrier, 0, nullptr, 0, nullptr);
  if (dev.Finish() != VK_SUCCESS) return DXGI_ERROR_DEVICE_REMOVED;
  mapped->pData = data;
  mapped->RowPitch = rowPitch;
  mapped->DepthPitch = depthPitch;
  return S_OK;
}

// --- Clears ---------------------------------------------------------------------

void ImmediateContext::ClearColor(const ViewData& view, const FLOAT rgba[4]) {
  const vk::Image& image = *view.view->image();
  BeginTransfer();
  vk::Device& dev = *device_->vk;
  dev.Track(view.view);
  VkClearColorValue value{};
  if (image.format() == VK_FORMAT_R32_UINT) {
    for (int i = 0; i < 4; ++i) value.uint32[i] = static_cast<uint32_t>(std::max(rgba[i], 0.0f));
  } else {
    for (int i = 0; i < 4; ++i) value.float32[i] = rgba[i];
  }
  VkImageSubresourceRange range{VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, 1};
  vkCmdClearColorImage(dev.Commands(), image.handle(), VK_IMAGE_LAYOUT_GENERAL, &value, 1, &range);
}

void ImmediateContext::ClearDepthStencil(const ViewData& view, UINT flags, FLOAT depth,
                                         UINT8 stencil) {
  const vk::Image& image = *view.view->image();
  VkImageAspectFlags aspects = 0;
  if (flags & D3D11_CLEAR_DEPTH) aspects |= VK_IMAGE_ASPECT_DEPTH_BIT;
  if (flags & D3D11_CLEAR_STENCIL) aspects |= VK_IMAGE_ASPECT_STENCIL_BIT;
  aspects &= image.aspects();
  if (aspects == 0) return;
  BeginTransfer();
  vk::Device& dev = *device_->vk;
  dev.Track(view.view);
  VkClearDepthStencilValue value{std::clamp(depth, 0.0f, 1.0f), stencil};
  VkImageSubresourceRange range{aspects, 0, 1, 0, 1};
  vkCmdClearDepthStencilImage(dev.Commands(), image.handle(), VK_IMAGE_LAYOUT_GENERAL, &value, 1,
                              &range);
}

// --- Drawing --------------------------------------------------------------------

bool ImmediateContext::EnsurePass(VkRenderPass pass, VkExtent2D* extent) {
  std::vector<VkImageView> attachments;
  VkExtent2D size{UINT32_MAX, UINT32_MAX};
  for (const auto* v : {&color_, &depth_}) {
    if (!*v) continue;
    const vk::Image& image = *(*v)->view->image();
    attachments.push_back((*v)->view->handle());
    size.width = std::min(size.width, image.width());
    size.height = std::min(size.height, image.height());
  }
  *extent = size;
  if (inPass_ && passColor_ == color_ && passDepth_ == depth_) return true;
  EndPass();
  vk::Device& dev = *device_->vk;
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
                                         [](VkDevice d, uint64_t h) {
                                           vkDestroyFramebuffer(d, reinterpret_cast<VkFramebuffer>(h), nullptr);
                                         }));
  if (color_) dev.Track(color_->view);
  if (depth_) dev.Track(depth_->view);

  VkRenderPassBeginInfo begin{VK_STRUCTURE_TYPE_RENDER_PASS_BEGIN_INFO};
  begin.renderPass = pass;
  begin.framebuffer = framebuffer;
  begin.renderArea = {{0, 0}, size};
  vkCmdBeginRenderPass(dev.Commands(), &begin, VK_SUBPASS_CONTENTS_INLINE);
  inPass_ = true;
  passColor_ = color_;
  passDepth_ = depth_;
  return true;
}

VkPipeline ImmediateContext::PipelineFor(VkRenderPass pass, VkPipelineLayout layout, bool hasColor) {
  const D3D11_RASTERIZER_DESC rs = raster_ ? raster_->desc : DefaultRasterizer();
  const D3D11_DEPTH_STENCIL_DESC ds = depthState_ ? depthState_->desc : DefaultDepthStencil();

  // Vertex inputs matched by semantic against the bound layout.
  vk::GraphicsPipelineDesc desc;
  std::array<bool, kVertexSlots> used{};
  std::array<bool, kVertexSlots> perInstance{};
  for (const ShaderInput& in : vs_->code.inputs) {
    const InputElement* match = nullptr;
    for (const InputElement& e : inputLayout_->elements) {
      if (e.semantic == in.semantic && e.semanticIndex == in.semanticIndex) match = &e;
    }
    if (match == nullptr) return VK_NULL_HANDLE;  // an input nothing feeds
    desc.attributes.push_back({in.location, match->slot, match->format, match->offset});
    used[match->slot] = true;
    perInstance[match->slot] = match->perInstance;
  }

  std::string key;
  Append(&key, vs_->id);
  Append(&key, ps_ ? ps_->id : uint64_t{0});
  Append(&key, inputLayout_->id);
  Append(&key, pass);
  Append(&key, topology_);
  Append(&key, rs);
  Append(&key, ds);
  for (UINT slot = 0; slot < kVertexSlots; ++slot) {
    if (!used[slot]) continue;
    Append(&key, slot);
    Append(&key, vertexBuffers_[slot].stride);
    desc.bindings.push_back({slot, vertexBuffers_[slot].stride,
                             perInstance[slot] ? VK_VERTEX_INPUT_RATE_INSTANCE : VK_VERTEX_INPUT_RATE_VERTEX});
  }
  auto it = device_->pipelines.find(key);
  if (it != device_->pipelines.end()) return it->second;

  desc.vertexModule = reinterpret_cast<VkShaderModule>(vs_->module->raw());
  desc.vertexEntry = vs_->code.entryPoint;
  if (ps_) {
    desc.fragmentModule = reinterpret_cast<VkShaderModule>(ps_->module->raw());
    desc.fragmentEntry = ps_->code.entryPoint;
  }
  desc.layout = layout;
  desc.renderPass = pass;
  desc.hasColor = hasColor;
  switch (topology_) {
    case D3D11_PRIMITIVE_TOPOLOGY_POINTLIST: desc.topology = VK_PRIMITIVE_TOPOLOGY_POINT_LIST; break;
    case D3D11_PRIMITIVE_TOPOLOGY_LINELIST: desc.topology = VK_PRIMITIVE_TOPOLOGY_LINE_LIST; break;
    case D3D11_PRIMITIVE_TOPOLOGY_LINESTRIP: desc.topology = VK_PRIMITIVE_TOPOLOGY_LINE_STRIP; break;
    case D3D11_PRIMITIVE_TOPOLOGY_TRIANGLESTRIP: desc.topology = VK_PRIMITIVE_TOPOLOGY_TRIANGLE_STRIP; break;
    default: desc.topology = VK_PRIMITIVE_TOPOLOGY_TRIANGLE_LIST; break;
  }

  const VkPhysicalDeviceFeatures& features = device_->vk->enabledFeatures();
  // The viewport's negative height gives Direct3D's downward y in framebuffer
  // space, so Direct3D's winding words carry over unchanged.
  desc.raster.polygonMode = rs.FillMode == D3D11_FILL_WIREFRAME && features.fillModeNonSolid
                                ? VK_POLYGON_MODE_LINE
                                : VK_POLYGON_MODE_FILL;
  desc.raster.cullMode = rs.CullMode == D3D11_CULL_BACK    ? VK_CULL_MODE_BACK_BIT
                         : rs.CullMode == D3D11_CULL_FRONT ? VK_CULL_MODE_FRONT_BIT
                                                           : VK_CULL_MODE_NONE;
  desc.raster.frontFace = rs.FrontCounterClockwise ? VK_FRONT_FACE_COUNTER_CLOCKWISE : VK_FRONT_FACE_CLOCKWISE;
  desc.raster.depthClampEnable = !rs.DepthClipEnable && features.depthClamp ? VK_TRUE : VK_FALSE;
  desc.raster.depthBiasEnable = rs.DepthBias != 0 || rs.SlopeScaledDepthBias != 0.0f;
  desc.raster.depthBiasConstantFactor = static_cast<float>(rs.DepthBias);
  desc.raster.depthBiasClamp = features.depthBiasClamp ? rs.DepthBiasClamp : 0.0f;
  desc.raster.depthBiasSlopeFactor = rs.SlopeScaledDepthBias;
  desc.raster.lineWidth = 1.0f;

  desc.depthStencil.depthTestEnable = ds.DepthEnable ? VK_TRUE : VK_FALSE;
  desc.depthStencil.depthWriteEnable =
      ds.DepthEnable && ds.DepthWriteMask == D3D11_DEPTH_WRITE_MASK_ALL ? VK_TRUE : VK_FALSE;
  desc.depthStencil.depthCompareOp = CompareOp(ds.DepthFunc);
  desc.depthStencil.stencilTestEnable = ds.StencilEnable ? VK_TRUE : VK_FALSE;
  desc.depthStencil.front = StencilState(ds.FrontFace, ds.StencilReadMask, ds.StencilWriteMask);
  desc.depthStencil.back = StencilState(ds.BackFace, ds.StencilReadMask, ds.StencilWriteMask);

  VkPipeline pipeline = vk::CreateGraphicsPipeline(device_->vk->handle(), desc);
  if (pipeline != VK_NULL_HANDLE) device_->pipelines[key] = pipeline;
  return pipeline;
}

void ImmediateContext::DrawIndexed(UINT indexCount, UINT startIndex, INT baseVertex) {
  // What Direct3D would draw nothing with (or reject in its debug layer).
  if (indexCount == 0 || !vs_ || !inputLayout_ || !indexBuffer_ || (!color_ && !depth_) ||
      !hasViewport_ || !(viewport_.Width > 0.0f) || viewport_.Height == 0.0f ||
      topology_ == D3D11_PRIMITIVE_TOPOLOGY_UNDEFINED) {
    return;
  }
  const D3D11_RASTERIZER_DESC rs = raster_ ? raster_->desc : DefaultRasterizer();
  if (rs.ScissorEnable) return;  // no scissor rectangles are ever set: all is clipped

  vk::Device& dev = *device_->vk;
  VkFormat colorFormat = color_ ? color_->view->image()->format() : VK_FORMAT_UNDEFINED;
  VkFormat depthFormat = depth_ ? depth_->view->image()->format() : VK_FORMAT_UNDEFINED;
  VkRenderPass pass = device_->RenderPass(colorFormat, depthFormat);
  const DeviceShared::Layout* layout = device_->PipelineLayout(*vs_, ps_.get());
  if (pass == VK_NULL_HANDLE || layout == nullptr) return;
  VkPipeline pipeline = PipelineFor(pass, layout->pipeline, color_ != nullptr);
  if (pipeline == VK_NULL_HANDLE) return;

  // Every vertex slot the pipeline reads must have a buffer.
  for (const ShaderInput& in : vs_->code.inputs) {
    for (const InputElement& e : inputLayout_->elements) {
      if (e.semantic == in.semantic && e.semanticIndex == in.semanticIndex &&
          !vertexBuffers_[e.slot].buffer) {
        return;
      }
    }
  }

  // Constant buffers: the vertex stage's registers are bindings 0..13, the
  // pixel stage's are shifted up by kHlslPixelBindingShift.
  VkDescriptorSet set = VK_NULL_HANDLE;
  std::vector<VkDescriptorBufferInfo> infos;
  std::vector<VkWriteDescriptorSet> writes;
  auto addBlocks = [&](const ShaderData& shader, const auto& slots, uint32_t shift) {
    for (const ShaderBlock& block : shader.code.blocks) {
      uint32_t reg = block.binding - shift;
      const vk::Buffer* buffer = device_->zeroBuffer.get();
      if (reg < kConstantSlots && slots[reg]) {
        buffer = slots[reg]->buffer.get();
        dev.Track(slots[reg]->buffer);
      }
      infos.push_back({buffer->handle(), 0, std::min<VkDeviceSize>(buffer->size(), 65536)});
      VkWriteDescriptorSet w{VK_STRUCTURE_TYPE_WRITE_DESCRIPTOR_SET};
      w.dstBinding = block.binding;
      w.descriptorCount = 1;
      w.descriptorType = VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER;
      writes.push_back(w);
    }
  };
  infos.reserve(vs_->code.blocks.size() + (ps_ ? ps_->code.blocks.size() : 0));
  addBlocks(*vs_, vsConstants_, 0);
  if (ps_) addBlocks(*ps_, psConstants_, kHlslPixelBindingShift);
  if (!writes.empty()) {
    set = dev.AllocateDescriptorSet(layout->set);
    if (set == VK_NULL_HANDLE) return;
    for (size_t i = 0; i < writes.size(); ++i) {
      writes[i].dstSet = set;
      writes[i].pBufferInfo = &infos[i];
    }
    vkUpdateDescriptorSets(dev.handle(), static_cast<uint32_t>(writes.size()), writes.data(), 0, nullptr);
  }

  VkExtent2D extent;
  if (!EnsurePass(pass, &extent)) return;
  VkCommandBuffer cmd = dev.Commands();
  vkCmdBindPipeline(cmd, VK_PIPELINE_BIND_POINT_GRAPHICS, pipeline);
  // Direct3D's viewport, flipped: Vulkan's y then runs downward as Direct3D's.
  VkViewport viewport{viewport_.TopLeftX, viewport_.TopLeftY + viewport_.Height, viewport_.Width,
                      -viewport_.Height, viewport_.MinDepth, viewport_.MaxDepth};
  vkCmdSetViewport(cmd, 0, 1, &viewport);
  VkRect2D scissor{{0, 0}, extent};
  vkCmdSetScissor(cmd, 0, 1, &scissor);
  vkCmdSetStencilReference(cmd, VK_STENCIL_FACE_FRONT_AND_BACK, stencilRef_);
  for (UINT slot = 0; slot < kVertexSlots; ++slot) {
    const VertexBinding& b = vertexBuffers_[slot];
    if (!b.buffer) continue;
    VkBuffer handle = b.buffer->buffer->handle();
    VkDeviceSize offset = b.offset;
    vkCmdBindVertexBuffers(cmd, slot, 1, &handle, &offset);
    dev.Track(b.buffer->buffer);
  }
  vkCmdBindIndexBuffer(cmd, indexBuffer_->buffer->handle(), indexOffset_, indexType_);
  dev.Track(indexBuffer_->buffer);
  if (set != VK_NULL_HANDLE) {
    vkCmdBindDescriptorSets(cmd, VK_PIPELINE_BIND_POINT_GRAPHICS, layout->pipeline, 0, 1, &set, 0,
                            nullptr);
  }
  vkCmdDrawIndexed(cmd, indexCount, 1, startIndex, baseVertex, 0);
}

}  // namespace brimora::d3d
