// The immediate context: Direct3D 11's bound state and its calls. The front
// checks each call as Direct3D does, resolves a draw into a DrawCall (the
// vertex inputs matched by semantic, the constant blocks to their registers,
// default states filled in) and passes every call that does something on to
// the backend in call order.
#ifndef BRIMORA_PLATFORM_D3D11_D3D11_CONTEXT_H
#define BRIMORA_PLATFORM_D3D11_D3D11_CONTEXT_H

#include <array>
#include <memory>

#include "d3d11_internal.h"

namespace brimora::d3d {

class ImmediateContext {
 public:
  explicit ImmediateContext(Backend* backend) : backend_(backend) {}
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
  void ClearColor(const ViewData& view, const FLOAT rgba[4]);
  void ClearDepthStencil(const ViewData& view, UINT flags, FLOAT depth, UINT8 stencil);
  void DrawIndexed(UINT indexCount, UINT startIndex, INT baseVertex);
  void CopyResource(ID3D11Resource* dst, ID3D11Resource* src);
  HRESULT Map(ID3D11Resource* resource, UINT subresource, D3D11_MAP type, UINT flags,
              D3D11_MAPPED_SUBRESOURCE* mapped);
  void Submit() { backend_->Flush(); }

  // The draw the bound state gives, or false when Direct3D would draw
  // nothing (or reject it in its debug layer).
  bool ResolveDraw(UINT indexCount, UINT startIndex, INT baseVertex, DrawCall* draw) const;

 private:
  struct VertexBinding {
    std::shared_ptr<BufferData> buffer;
    UINT stride = 0;
    UINT offset = 0;
  };
  static constexpr UINT kConstantSlots = 14;  // D3D11's per-stage count
  static constexpr UINT kVertexSlots = 16;

  Backend* backend_;
  std::shared_ptr<ShaderData> vs_, ps_;
  std::shared_ptr<InputLayoutData> inputLayout_;
  std::array<VertexBinding, kVertexSlots> vertexBuffers_{};
  std::shared_ptr<BufferData> indexBuffer_;
  DXGI_FORMAT indexFormat_ = DXGI_FORMAT_R16_UINT;
  UINT indexOffset_ = 0;
  D3D11_PRIMITIVE_TOPOLOGY topology_ = D3D11_PRIMITIVE_TOPOLOGY_UNDEFINED;
  std::array<std::shared_ptr<BufferData>, kConstantSlots> vsConstants_{}, psConstants_{};
  std::shared_ptr<RasterizerData> raster_;
  std::shared_ptr<DepthStencilData> depthState_;
  UINT stencilRef_ = 0;
  bool hasViewport_ = false;
  D3D11_VIEWPORT viewport_{};
  std::shared_ptr<ViewData> color_, depth_;
};

}  // namespace brimora::d3d

#endif
