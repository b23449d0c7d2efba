/*
 * Setters store shared pointers to the data behind the COM objects, plus plain values, and a draw
 * reads them only when it is issued. DrawIndexed has ResolveDraw turn that state into a
 * self-contained DrawCall and hands it to the backend, or drops the draw if a needed part is
 * missing. Updates, copies and clears bypass the bound state: they check their own arguments and
 * go straight to the backend. A void call that fails its checks returns silently, while Map
 * reports an HRESULT. State therefore has to be set before the draw that uses it, and it stays for
 * later draws until replaced.
 */
#include "d3d11_context.h"

#include <algorithm>

#include "run_stats.h"

namespace brimora::d3d {
namespace {

// The states Direct3D uses when none is bound.
D3D11_RASTERIZER_DESC DefaultRasterizer() {
  // Zero-initialising leaves ScissorEnable false, so a draw with no bound rasterizer state gets
  // past the scissor check in ResolveDraw.
  D3D11_RASTERIZER_DESC d{};
  d.FillMode = D3D11_FILL_SOLID;
  d.CullMode = D3D11_CULL_BACK;
  d.DepthClipEnable = TRUE;
  return d;
}

// StencilEnable stays false from the zero-initialisation; the masks and operations below only
// complete the description.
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

}  // namespace

// --- Binding --------------------------------------------------------------------

void ImmediateContext::SetConstantBuffers(ShaderStage stage, UINT start, UINT count,
                                          ID3D11Buffer* const* buffers) {
  auto& slots = stage == ShaderStage::Vertex ? vsConstants_ : psConstants_;
  // Slots past the end are ignored, not reported: start 12 with count 4 sets slots 12 and 13 and
  // drops the other two.
  for (UINT i = 0; i < count && start + i < kConstantSlots; ++i) {
    ID3D11Buffer* b = buffers != nullptr ? buffers[i] : nullptr;
    // The slot shares ownership of the buffer's data, so the binding does not depend on the COM
    // object staying alive. A null entry, or a null array, unbinds the slot. The cast requires
    // buffers made by this layer.
    slots[start + i] = b != nullptr ? static_cast<BufferImpl*>(b)->data() : nullptr;
  }
}

void ImmediateContext::SetVertexBuffers(UINT start, UINT count, ID3D11Buffer* const* buffers,
                                        const UINT* strides, const UINT* offsets) {
  // Same clipping and unbinding as for constant buffers. A missing stride or offset array counts
  // as zeros.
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
  // Any format other than R32_UINT is stored as R16_UINT, so the backend meets only these two
  // index sizes.
  indexFormat_ = format == DXGI_FORMAT_R32_UINT ? DXGI_FORMAT_R32_UINT : DXGI_FORMAT_R16_UINT;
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
  // Only the first viewport is kept. A count of zero or a null array leaves none set, and
  // ResolveDraw then refuses draws until a new one arrives.
  hasViewport_ = count > 0 && viewports != nullptr;
  if (hasViewport_) viewport_ = viewports[0];
}

// --- Updates and copies ---------------------------------------------------------

void ImmediateContext::UpdateSubresource(ID3D11Resource* dst, UINT subresource,
                                         const D3D11_BOX* box, const void* src, UINT rowPitch,
                                         UINT /*depthPitch*/) {
  if (dst == nullptr || src == nullptr || subresource != 0) return;
  if (auto buffer = BufferOf(dst)) {
    // Direct3D updates default-usage buffers only; a constant buffer always
    // as a whole.
    UINT begin = 0, end = buffer->desc.ByteWidth;
    if (box != nullptr) {
      // For buffers only left and right matter, as a half-open byte range: left 16 and right 48
      // update 32 bytes from offset 16. A constant buffer refuses any box, even one covering it
      // whole.
      if ((buffer->desc.BindFlags & D3D11_BIND_CONSTANT_BUFFER) || box->left >= box->right ||
          box->right > buffer->desc.ByteWidth) {
        return;
      }
      begin = box->left;
      end = box->right;
    }
    if (buffer->desc.Usage != D3D11_USAGE_DEFAULT) return;
    // src goes on unshifted: it points at the first byte for the range, not at the start of a full
    // buffer image.
    backend_->UpdateBuffer(*buffer, begin, end - begin, src);
    return;
  }
  if (auto texture = TextureOf(dst)) {
    if (texture->desc.Usage != D3D11_USAGE_DEFAULT || IsDepthFormat(texture->desc.Format)) return;
    UINT left = 0, top = 0, right = texture->desc.Width, bottom = texture->desc.Height;
    if (box != nullptr) {
      // Right and bottom are exclusive, so an empty or inverted box does nothing. A box from (8,
      // 4) to (24, 12) becomes a 16 by 8 rectangle at (8, 4).
      if (box->left >= box->right || box->top >= box->bottom || box->right > right ||
          box->bottom > bottom) {
        return;
      }
      left = box->left;
      top = box->top;
      right = box->right;
      bottom = box->bottom;
    }
    backend_->UpdateTexture(*texture, left, top, right - left, bottom - top, src, rowPitch);
  }
}

void ImmediateContext::CopyResource(ID3D11Resource* dst, ID3D11Resource* src) {
  if (dst == nullptr || src == nullptr || dst == src) return;
  auto db = BufferOf(dst), sb = BufferOf(src);
  if (db && sb) {
    if (db->desc.ByteWidth != sb->desc.ByteWidth || db->desc.Usage == D3D11_USAGE_IMMUTABLE) return;
    backend_->CopyBuffer(*db, *sb);
    return;
  }
  auto dt = TextureOf(dst), st = TextureOf(src);
  // A buffer paired with a texture also ends here, because one of the two texture lookups comes
  // back null.
  if (!dt || !st || dt->desc.Width != st->desc.Width || dt->desc.Height != st->desc.Height ||
      dt->desc.Format != st->desc.Format || dt->desc.Usage == D3D11_USAGE_IMMUTABLE) {
    return;
  }
  // Depth-stencil data has no linear layout here: it is copied only between
  // GPU textures.
  bool dstStaging = dt->desc.Usage == D3D11_USAGE_STAGING;
  bool srcStaging = st->desc.Usage == D3D11_USAGE_STAGING;
  if (dstStaging != srcStaging && IsDepthFormat(dt->desc.Format)) return;
  backend_->CopyTexture(*dt, *st);
}

HRESULT ImmediateContext::Map(ID3D11Resource* resource, UINT subresource, D3D11_MAP type,
                              UINT /*flags*/, D3D11_MAPPED_SUBRESOURCE* mapped) {
  // Cleared before any check, so every failure below leaves the caller a null pointer and zero
  // pitches.
  if (mapped != nullptr) *mapped = {};
  if (resource == nullptr || mapped == nullptr || subresource != 0) return E_INVALIDARG;
  UINT cpuAccess = 0, rowPitch = 0, depthPitch = 0;
  auto t = TextureOf(resource);
  auto b = BufferOf(resource);
  if (t) {
    if (t->desc.Usage != D3D11_USAGE_STAGING) return E_INVALIDARG;
    cpuAccess = t->desc.CPUAccessFlags;
    // Rows are tightly packed, matching what the backend's MapTexture promises: 100 texels of 4
    // bytes give a pitch of 400, and 50 such rows a depth pitch of 20000.
    rowPitch = t->desc.Width * TextureBytesPerPixel(t->desc.Format);
    depthPitch = rowPitch * t->desc.Height;
  } else if (b) {
    if (b->desc.Usage != D3D11_USAGE_STAGING) return E_INVALIDARG;
    cpuAccess = b->desc.CPUAccessFlags;
    rowPitch = depthPitch = b->desc.ByteWidth;
  } else {
    return E_INVALIDARG;
  }
  // The discard and no-overwrite map types set neither flag and are refused below.
  bool reads = type == D3D11_MAP_READ || type == D3D11_MAP_READ_WRITE;
  bool writes = type == D3D11_MAP_WRITE || type == D3D11_MAP_READ_WRITE;
  if ((!reads && !writes) || (reads && !(cpuAccess & D3D11_CPU_ACCESS_READ)) ||
      (writes && !(cpuAccess & D3D11_CPU_ACCESS_WRITE))) {
    return E_INVALIDARG;
  }
  uint8_t* data = nullptr;
  HRESULT hr = t ? backend_->MapTexture(*t, &data) : backend_->MapBuffer(*b, &data);
  if (FAILED(hr)) return hr;
  mapped->pData = data;
  mapped->RowPitch = rowPitch;
  mapped->DepthPitch = depthPitch;
  return S_OK;
}

// --- Clears ---------------------------------------------------------------------

void ImmediateContext::ClearColor(const ViewData& view, const FLOAT rgba[4]) {
  backend_->ClearColor(view, rgba);
}

void ImmediateContext::ClearDepthStencil(const ViewData& view, UINT flags, FLOAT depth,
                                         UINT8 stencil) {
  // Unknown bits are dropped first, so the backend gets at least one of the two known flags.
  flags &= D3D11_CLEAR_DEPTH | D3D11_CLEAR_STENCIL;
  if (flags == 0) return;
  backend_->ClearDepthStencil(view, flags, std::clamp(depth, 0.0f, 1.0f), stencil);
}

// --- Drawing --------------------------------------------------------------------

bool ImmediateContext::ResolveDraw(UINT indexCount, UINT startIndex, INT baseVertex,
                                   DrawCall* draw) const {
  // Writing the width test as a negation also turns away NaN. A negative height passes, and a
  // missing pixel shader is allowed for depth-only drawing.
  if (indexCount == 0 || !vs_ || !inputLayout_ || !indexBuffer_ || (!color_ && !depth_) ||
      !hasViewport_ || !(viewport_.Width > 0.0f) || viewport_.Height == 0.0f ||
      topology_ == D3D11_PRIMITIVE_TOPOLOGY_UNDEFINED) {
    return false;
  }
  // Built locally and moved out at the end, so *draw is untouched when the result is false.
  DrawCall d;
  d.raster = raster_ ? raster_->desc : DefaultRasterizer();
  if (d.raster.ScissorEnable) return false;  // no scissor rectangles are ever set: all is clipped
  d.depthStencil = depthState_ ? depthState_->desc : DefaultDepthStencil();

  // Vertex inputs matched by semantic against the bound layout; every slot
  // read must have a buffer.
  std::array<bool, kVertexSlots> used{};
  std::array<bool, kVertexSlots> perInstance{};
  for (const ShaderInput& in : vs_->code.inputs) {
    const InputElement* match = nullptr;
    for (const InputElement& e : inputLayout_->elements) {
      // The search does not stop at the first hit: if two elements share a semantic and index, the
      // later one wins.
      if (e.semantic == in.semantic && e.semanticIndex == in.semanticIndex) match = &e;
    }
    // The slot indexes arrays of kVertexSlots entries, so layout elements must hold slots below
    // 16.
    if (match == nullptr || !vertexBuffers_[match->slot].buffer) return false;
    d.attributes.push_back({in.location, match->slot, match->format, match->offset, in.components});
    used[match->slot] = true;
    perInstance[match->slot] = match->perInstance;
  }
  // Attributes sharing a slot yield one stream, in ascending slot order. If inputs read slots 0
  // and 2, two streams result, even when slot 1 has a buffer bound.
  for (UINT slot = 0; slot < kVertexSlots; ++slot) {
    if (!used[slot]) continue;
    const VertexBinding& b = vertexBuffers_[slot];
    d.streams.push_back({slot, b.buffer, b.stride, b.offset, perInstance[slot]});
  }

  // Constant blocks read the buffer bound to their register, or zeros.
  auto addBlocks = [&d](const ShaderData& shader, ShaderStage stage, const auto& slots) {
    for (const ShaderBlock& block : shader.code.blocks) {
      std::shared_ptr<BufferData> buffer = block.reg < kConstantSlots ? slots[block.reg] : nullptr;
      // &block points into the shader's own data; the DrawCall's vs and ps references, set below,
      // keep it valid for as long as the draw exists.
      d.constants.push_back({stage, &block, std::move(buffer)});
    }
  };
  addBlocks(*vs_, ShaderStage::Vertex, vsConstants_);
  if (ps_) addBlocks(*ps_, ShaderStage::Pixel, psConstants_);

  d.vs = vs_;
  d.ps = ps_;
  d.layout = inputLayout_;
  d.indexBuffer = indexBuffer_;
  d.indexFormat = indexFormat_;
  d.indexOffset = indexOffset_;
  d.topology = topology_;
  d.stencilRef = stencilRef_;
  d.viewport = viewport_;
  d.color = color_;
  d.depth = depth_;
  d.indexCount = indexCount;
  d.startIndex = startIndex;
  d.baseVertex = baseVertex;
  *draw = std::move(d);
  return true;
}

void ImmediateContext::DrawIndexed(UINT indexCount, UINT startIndex, INT baseVertex) {
  // Counted before resolving, so draws that are then dropped are included.
  stats::NoteDraw();
  DrawCall draw;
  if (ResolveDraw(indexCount, startIndex, baseVertex, &draw)) backend_->DrawIndexed(draw);
}

}  // namespace brimora::d3d
