// The immediate context: Direct3D 11's bound state and its calls, recorded
// into the Vulkan core's command stream.
//
// Recording model: draws run inside a render pass that is opened lazily for
// the bound targets and stays open across draws; every other operation
// (UpdateSubresource, clears, copies, Present, Map) first ends the pass and
// puts a full barrier before itself, so each one sees the results of all
// work recorded before it, in call order, as on Direct3D. Constant-buffer
// updates use vkCmdUpdateBuffer, so a draw reads the values written by the
// UpdateSubresource calls made before it and not those made after it.
#ifndef BRIMORA_PLATFORM_VULKAN_D3D11_CONTEXT_H
#define BRIMORA_PLATFORM_VULKAN_D3D11_CONTEXT_H

#include <array>
#include <memory>

#include "d3d11_internal.h"

namespace brimora::d3d {

class ImmediateContext {
 public:
  explicit ImmediateContext(DeviceShared* device) : device_(device) {}
  ImmediateContext(const ImmediateContext&) = delete;
  ImmediateContext& operator=(const ImmediateContext&) = delete;

  void SetConstantBuffers(ShaderStage stage, UINT start, UINT count, ID3D11Buffer* const* buffers);
  void SetVertexShader(std::shared_ptr<ShaderData> shader) { vs_ = std::move(shader); }
  void SetPixelShader(std::shared_ptr<ShaderData> shader) { ps_ = std::move(shader); }
  void SetInputLayout(std::shared_ptr<InputLayoutData> layout) { inputLayout_ = std::move(layout); }
  void SetVertexBuffers(UINT start, UINT count, ID3D11Buffer* const* buffers, const UINT* strides,
                        const UINT* offsets);
  void SetIndexBuffer(std::shared_ptr<BufferData> buffer, DXGI_FORMAT format, UINT offset);
  void SetTopology(D3D11_PRIMITIVE_TOPOLOGY topology) { topology_ = topology; }
  void SetRenderTargets(std::shared_ptr<ViewData> color, std::shared_ptr<ViewData> depth);
  void SetDepthStencilState(std::shared_ptr<DepthStencilData> state, UINT stencilRef);
  void SetRasterizerState(std::shared_ptr<RasterizerData> state) { raster_ = std::move(state); }
  void SetViewports(UINT count, const D3D11_VIEWPORT* viewports);

  void UpdateSubresource(ID3D11Resource* dst, UINT subresource, const D3D11_BOX* box,
                         const void* src, UINT rowPitch, UINT depthPitch);
  // Initial data of a new texture (rows `rowPitch` bytes apart).
  void UploadImage(const TextureData& texture, const void* src, UINT rowPitch);
  void ClearColor(const ViewData& view, const FLOAT rgba[4]);
  void ClearDepthStencil(const ViewData& view, UINT flags, FLOAT depth, UINT8 stencil);
  void DrawIndexed(UINT indexCount, UINT startIndex, INT baseVertex);
  void CopyResource(ID3D11Resource* dst, ID3D11Resource* src);
  HRESULT Map(ID3D11Resource* resource, UINT subresource, D3D11_MAP type, UINT flags,
              D3D11_MAPPED_SUBRESOURCE* mapped);

  // Ends the render pass, if one is open, so that non-draw work can follow.
  void EndPass();
  // Ends the render pass and submits everything recorded.
  void Submit();

 private:
  struct VertexBinding {
    std::shared_ptr<BufferData> buffer;
    UINT stride = 0;
    UINT offset = 0;
  };
  static constexpr UINT kConstantSlots = 14;  // D3D11's per-stage count
  static constexpr UINT kVertexSlots = 16;

  // Ends any pass and orders what follows after everything before.
  void BeginTransfer();
  void UpdateBuffer(const BufferData& buffer, VkDeviceSize offset, VkDeviceSize size, const void* src);
  void CopyRowsToImage(const TextureData& texture, int32_t x, int32_t y, uint32_t width,
                       uint32_t height, const void* src, UINT rowPitch);
  VkPipeline PipelineFor(VkRenderPass pass, VkPipelineLayout layout, bool hasColor);
  bool EnsurePass(VkRenderPass pass, VkExtent2D* extent);

  DeviceShared* device_;
  std::shared_ptr<ShaderData> vs_, ps_;
  std::shared_ptr<InputLayoutData> inputLayout_;
  std::array<VertexBinding, kVertexSlots> vertexBuffers_{};
  std::shared_ptr<BufferData> indexBuffer_;
  VkIndexType indexType_ = VK_INDEX_TYPE_UINT16;
  UINT indexOffset_ = 0;
  D3D11_PRIMITIVE_TOPOLOGY topology_ = D3D11_PRIMITIVE_TOPOLOGY_UNDEFINED;
  std::array<std::shared_ptr<BufferData>, kConstantSlots> vsConstants_{}, psConstants_{};
  std::shared_ptr<RasterizerData> raster_;
  std::shared_ptr<DepthStencilData> depthState_;
  UINT stencilRef_ = 0;
  bool hasViewport_ = false;
  D3D11_VIEWPORT viewport_{};
  std::shared_ptr<ViewData> color_, depth_;

  // The open render pass and the targets it was opened for.
  bool inPass_ = false;
  std::shared_ptr<ViewData> passColor_, passDepth_;
};

}  // namespace brimora::d3d

#endif
