// ID3D11Device and device creation: the descriptions' checks and failure
// codes, feature levels and input-layout matching; the backend makes the GPU
// objects.
#include <atomic>
#include <cctype>
#include <cstring>

#include "d3d11_context.h"
#include "d3d11_internal.h"

namespace brimora::d3d {

// Checks Direct3D 11 creation calls, gets GPU objects from the backend and hands them out as COM
// wrappers over shared data. CreateDevice builds one DeviceShared, which the device, the context
// and the objects made from them hold jointly, so they can be released in any order. The device's
// creation methods clear the out pointer, check the arguments, and answer S_FALSE to a valid call
// that has no out pointer. Buffers, textures, views and shaders go through the backend; input
// layouts and the two state objects are plain data. The context wrapper forwards its calls to the
// ImmediateContext in DeviceShared, mostly swapping wrappers for their data on the way.
uint64_t NextObjectId() {
  static std::atomic<uint64_t> next{1};
  // Numbering starts at 1, and the atomic increment gives callers on different threads different
  // numbers.
  return next++;
}

bool IsDepthFormat(DXGI_FORMAT format) {
  return format == DXGI_FORMAT_D24_UNORM_S8_UINT || format == DXGI_FORMAT_D32_FLOAT;
}

// The list CreateTexture accepts. TextureBytesPerPixel must agree with it: a format added here
// that is not 4 bytes wide needs its own case there.
bool IsTextureFormat(DXGI_FORMAT format) {
  switch (format) {
    case DXGI_FORMAT_R8G8B8A8_UNORM:
    case DXGI_FORMAT_R8G8B8A8_UNORM_SRGB:
    case DXGI_FORMAT_B8G8R8A8_UNORM:
    case DXGI_FORMAT_B8G8R8A8_UNORM_SRGB:
    case DXGI_FORMAT_R32G32B32A32_FLOAT:
    case DXGI_FORMAT_R32_FLOAT:
    case DXGI_FORMAT_R32_UINT:
    case DXGI_FORMAT_D32_FLOAT:
    case DXGI_FORMAT_D24_UNORM_S8_UINT:
      return true;
    default:
      return false;
  }
}

// There is no failure value: a format outside IsTextureFormat gets 4 as well, so check the format
// first.
uint32_t TextureBytesPerPixel(DXGI_FORMAT format) {
  switch (format) {
    case DXGI_FORMAT_R32G32B32A32_FLOAT: return 16;
    default: return 4;
  }
}

// Returns 0 for a format that cannot feed a vertex element; CreateInputLayout refuses the element
// on that value.
uint32_t VertexFormatBytes(DXGI_FORMAT format) {
  switch (format) {
    case DXGI_FORMAT_R32G32B32A32_FLOAT: return 16;
    case DXGI_FORMAT_R32G32B32_FLOAT: return 12;
    case DXGI_FORMAT_R32G32_FLOAT: return 8;
    case DXGI_FORMAT_R32_FLOAT:
    case DXGI_FORMAT_R32_UINT:
    case DXGI_FORMAT_R8G8B8A8_UNORM:
    case DXGI_FORMAT_B8G8R8A8_UNORM:
      return 4;
    default:
      return 0;
  }
}

// --- DeviceShared --------------------------------------------------------------

DeviceShared::DeviceShared(std::shared_ptr<Backend> b) : backend(std::move(b)) {
  // The context is given a bare pointer rather than a share, so the backend member has to outlive
  // it.
  context = std::make_unique<ImmediateContext>(backend.get());
}

// Drops the context while the backend member is still set. The destructor is defined here because
// the unique_ptr needs the full ImmediateContext type, which d3d11_internal.h only declares.
DeviceShared::~DeviceShared() { context.reset(); }

// --- Resource lookup ------------------------------------------------------------

std::shared_ptr<BufferData> BufferOf(ID3D11Resource* resource) {
  // The checked cast gives null both for a null resource and for one that is a texture, so callers
  // have a single test to make.
  auto* impl = dynamic_cast<BufferImpl*>(resource);
  return impl != nullptr ? impl->data() : nullptr;
}

std::shared_ptr<TextureData> TextureOf(ID3D11Resource* resource) {
  auto* impl = dynamic_cast<TextureImpl*>(resource);
  return impl != nullptr ? impl->data() : nullptr;
}

// Serves both CreateTexture2D and the swap chain's back buffer. `texture` is written unchecked and
// so must not be null; on failure it holds null, on success a wrapper whose reference the caller
// must release.
HRESULT CreateTexture(const std::shared_ptr<DeviceShared>& device, const D3D11_TEXTURE2D_DESC& desc,
                      const D3D11_SUBRESOURCE_DATA* initial, TextureImpl** texture) {
  *texture = nullptr;
  // A staging texture must have no bind flags, must ask for some CPU access and cannot have a
  // depth format.
  bool staging = desc.Usage == D3D11_USAGE_STAGING;
  // Depth formats and the depth-stencil flag are tied one way: the flag needs a depth format, but
  // a depth format may come without the flag. A depth format can neither be a render target nor
  // take initial data.
  bool depth = IsDepthFormat(desc.Format);
  // One mip level, one layer, no multisampling: all this layer draws with.
  if (desc.Width == 0 || desc.Height == 0 || desc.Width > 16384 || desc.Height > 16384 ||
      desc.MipLevels > 1 || desc.ArraySize != 1 || desc.SampleDesc.Count != 1 ||
      desc.SampleDesc.Quality != 0 || !IsTextureFormat(desc.Format) ||
      desc.Usage == D3D11_USAGE_DYNAMIC || (staging && desc.BindFlags != 0) ||
      (staging && desc.CPUAccessFlags == 0) || (staging && depth) ||
      (desc.Usage == D3D11_USAGE_IMMUTABLE && (initial == nullptr || initial->pSysMem == nullptr)) ||
      ((desc.BindFlags & D3D11_BIND_DEPTH_STENCIL) && (desc.BindFlags & D3D11_BIND_RENDER_TARGET)) ||
      ((desc.BindFlags & D3D11_BIND_DEPTH_STENCIL) && !depth) ||
      ((desc.BindFlags & D3D11_BIND_RENDER_TARGET) && depth) ||
      (depth && initial != nullptr && initial->pSysMem != nullptr)) {
    return E_INVALIDARG;
  }
  auto data = std::make_shared<TextureData>();
  data->desc = desc;
  // MipLevels 0, Direct3D's request for a full chain, passes the check above and becomes 1 here,
  // so the backend and GetDesc both see the real count.
  data->desc.MipLevels = 1;
  // The backend gets the adjusted copy of the description, not the caller's. If it fails, `data`
  // goes away with this scope and no wrapper is made.
  HRESULT hr = device->backend->CreateTexture(data->desc, initial, &data->gpu);
  if (FAILED(hr)) return hr;
  *texture = new TextureImpl(device, std::move(data));
  return S_OK;
}

namespace {

// Makes semantic names compare without regard to case: "Position" becomes "POSITION". Null gives
// an empty string, which CreateInputLayout refuses. The cast to unsigned char matters because
// toupper is undefined for negative values other than EOF.
std::string Upper(const char* s) {
  std::string out = s != nullptr ? s : "";
  for (char& c : out) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return out;
}

// The enum runs without gaps from 1 to 8, so a range test is enough, and the 0 of a zero-filled
// description is refused.
bool ValidComparison(D3D11_COMPARISON_FUNC f) {
  return f >= D3D11_COMPARISON_NEVER && f <= D3D11_COMPARISON_ALWAYS;
}

// Checks one face; the stencil operations also run without gaps from 1 to 8, so a zero-filled face
// fails.
bool ValidStencilOps(const D3D11_DEPTH_STENCILOP_DESC& d) {
  auto op = [](D3D11_STENCIL_OP o) { return o >= D3D11_STENCIL_OP_KEEP && o <= D3D11_STENCIL_OP_DECR; };
  return op(d.StencilFailOp) && op(d.StencilDepthFailOp) && op(d.StencilPassOp) &&
         ValidComparison(d.StencilFunc);
}

// The device wrapper. Its only state is the share of DeviceShared, which it passes on to each
// object it makes, so those objects stay usable after the device itself is released.
class DeviceImpl final : public ComObject<ID3D11Device> {
 public:
  explicit DeviceImpl(std::shared_ptr<DeviceShared> shared) : shared_(std::move(shared)) {}

  HRESULT STDMETHODCALLTYPE CreateBuffer(const D3D11_BUFFER_DESC* pDesc,
                                         const D3D11_SUBRESOURCE_DATA* pInitialData,
                                         ID3D11Buffer** ppBuffer) override {
    // Cleared before any check, so a caller that ignores the failure code finds null rather than a
    // stale pointer.
    if (ppBuffer != nullptr) *ppBuffer = nullptr;
    if (pDesc == nullptr || pDesc->ByteWidth == 0 || pDesc->Usage == D3D11_USAGE_DYNAMIC) {
      return E_INVALIDARG;
    }
    const D3D11_BUFFER_DESC& d = *pDesc;
    // Constant buffers are made of 16-byte constants, at most 4096 of them (65536 bytes), and may
    // carry no other bind flag. A ByteWidth of 100 leaves a remainder of 4 and is refused; 112 is
    // accepted.
    if ((d.BindFlags & D3D11_BIND_CONSTANT_BUFFER) &&
        (d.ByteWidth % 16 != 0 || d.ByteWidth > 65536 || d.BindFlags != D3D11_BIND_CONSTANT_BUFFER)) {
      return E_INVALIDARG;
    }
    // Immutable contents cannot be written later, so they must be supplied now.
    if (d.Usage == D3D11_USAGE_IMMUTABLE && (pInitialData == nullptr || pInitialData->pSysMem == nullptr)) {
      return E_INVALIDARG;
    }
    if (d.Usage == D3D11_USAGE_STAGING && (d.BindFlags != 0 || d.CPUAccessFlags == 0)) {
      return E_INVALIDARG;
    }
    // This comes before the backend call, so a call that only validates makes no GPU object.
    if (ppBuffer == nullptr) return S_FALSE;  // the description is valid

    auto data = std::make_shared<BufferData>();
    data->desc = d;
    HRESULT hr = shared_->backend->CreateBuffer(
        d, pInitialData != nullptr ? pInitialData->pSysMem : nullptr, &data->gpu);
    if (FAILED(hr)) return hr;
    *ppBuffer = new BufferImpl(shared_, std::move(data));
    return S_OK;
  }

  HRESULT STDMETHODCALLTYPE CreateTexture2D(const D3D11_TEXTURE2D_DESC* pDesc,
                                            const D3D11_SUBRESOURCE_DATA* pInitialData,
                                            ID3D11Texture2D** ppTexture2D) override {
    if (ppTexture2D != nullptr) *ppTexture2D = nullptr;
    if (pDesc == nullptr) return E_INVALIDARG;
    // CreateTexture needs somewhere to put its result even when the caller passed no out pointer.
    // Unlike CreateBuffer, a validating call therefore really makes the texture, and can return
    // the backend's failure.
    TextureImpl* texture = nullptr;
    HRESULT hr = CreateTexture(shared_, *pDesc, pInitialData, &texture);
    if (FAILED(hr)) return hr;
    if (ppTexture2D == nullptr) {
      // Gives up the only reference to the wrapper, which would leak otherwise.
      texture->Release();
      return S_FALSE;
    }
    *ppTexture2D = texture;
    return S_OK;
  }

  HRESULT STDMETHODCALLTYPE CreateRenderTargetView(ID3D11Resource* pResource,
                                                   const D3D11_RENDER_TARGET_VIEW_DESC* pDesc,
                                                   ID3D11RenderTargetView** ppRTView) override {
    if (ppRTView != nullptr) *ppRTView = nullptr;
    // Null for a null resource and for a buffer; both end in E_INVALIDARG below.
    auto texture = TextureOf(pResource);
    // Only views of the whole resource in its own format (no description).
    if (!texture || pDesc != nullptr || texture->desc.Usage == D3D11_USAGE_STAGING ||
        !(texture->desc.BindFlags & D3D11_BIND_RENDER_TARGET)) {
      return E_INVALIDARG;
    }
    return MakeView<RenderTargetViewImpl>(texture, ppRTView);
  }

  HRESULT STDMETHODCALLTYPE CreateDepthStencilView(ID3D11Resource* pResource,
                                                   const D3D11_DEPTH_STENCIL_VIEW_DESC* pDesc,
                                                   ID3D11DepthStencilView** ppView) override {
    if (ppView != nullptr) *ppView = nullptr;
    auto texture = TextureOf(pResource);
    // The same rules as for a render target view. The depth format needs no test here, since
    // CreateTexture gives the depth-stencil flag to depth formats only.
    if (!texture || pDesc != nullptr || texture->desc.Usage == D3D11_USAGE_STAGING ||
        !(texture->desc.BindFlags & D3D11_BIND_DEPTH_STENCIL)) {
      return E_INVALIDARG;
    }
    return MakeView<DepthStencilViewImpl>(texture, ppView);
  }

  // Works in two passes: the first turns the descriptions into InputElements with resolved
  // offsets, the second checks that they cover the vertex program's inputs. The bytecode serves
  // only for that check and is not kept in the layout.
  HRESULT STDMETHODCALLTYPE CreateInputLayout(const D3D11_INPUT_ELEMENT_DESC* pElements,
                                              UINT NumElements, const void* pBytecode,
                                              SIZE_T BytecodeLength,
                                              ID3D11InputLayout** ppInputLayout) override {
    if (ppInputLayout != nullptr) *ppInputLayout = nullptr;
    ShaderCode code;
    // A null element array is fine when the count is 0; the layout then fits only a program
    // without inputs. The stage is read only after parsing has succeeded.
    if ((pElements == nullptr && NumElements != 0) || NumElements > 32 ||
        !ParseShaderCode(pBytecode, BytecodeLength, &code) || code.stage != ShaderStage::Vertex) {
      return E_INVALIDARG;
    }
    auto data = std::make_shared<InputLayoutData>();
    // For each input slot, the byte just past the element last placed in it, which is where an
    // appended element goes.
    std::array<uint32_t, 16> nextOffset{};
    for (UINT i = 0; i < NumElements; ++i) {
      const D3D11_INPUT_ELEMENT_DESC& e = pElements[i];
      InputElement element;
      element.semantic = Upper(e.SemanticName);
      element.semanticIndex = e.SemanticIndex;
      element.format = e.Format;
      const uint32_t bytes = VertexFormatBytes(e.Format);
      element.slot = e.InputSlot;
      element.perInstance = e.InputSlotClass == D3D11_INPUT_PER_INSTANCE_DATA;
      // The slot check must come before nextOffset is indexed, as the array has 16 entries.
      // Per-instance elements must advance every instance (step rate 1), and per-vertex ones must
      // give a rate of 0.
      if (element.semantic.empty() || bytes == 0 || e.InputSlot >= 16 ||
          (e.InputSlotClass != D3D11_INPUT_PER_VERTEX_DATA && !element.perInstance) ||
          (element.perInstance ? e.InstanceDataStepRate != 1 : e.InstanceDataStepRate != 0)) {
        return E_INVALIDARG;
      }
      // Appending counts per slot. In slot 0, an appended R32G32B32_FLOAT lands at 0 and a
      // following R32G32_FLOAT at 12, leaving 20 as the next offset; the first appended element of
      // slot 1 still lands at 0.
      element.offset =
          e.AlignedByteOffset == D3D11_APPEND_ALIGNED_ELEMENT ? nextOffset[e.InputSlot] : e.AlignedByteOffset;
      // An explicit offset moves the append point too: a 4-byte element placed at 32 makes the
      // next appended one start at 36.
      nextOffset[e.InputSlot] = element.offset + bytes;
      for (const InputElement& other : data->elements) {
        // Names are already in upper case, so "Color" 0 and "COLOR" 0 clash, while TEXCOORD 0 and
        // TEXCOORD 1 do not.
        if (other.semantic == element.semantic && other.semanticIndex == element.semanticIndex) {
          return E_INVALIDARG;  // a semantic may appear once
        }
      }
      data->elements.push_back(std::move(element));
    }
    // Every input of the program must be fed, matched by semantic name and
    // index; elements the program does not read are allowed.
    for (const ShaderInput& in : code.inputs) {
      bool found = false;
      for (const InputElement& e : data->elements) {
        // element.semantic is in upper case and the comparison is exact, so the names from
        // ParseShaderCode must be in upper case to match. Formats are not compared.
        found = found || (e.semantic == in.semantic && e.semanticIndex == in.semanticIndex);
      }
      if (!found) return E_INVALIDARG;
    }
    // Tested last, so S_FALSE also tells the caller that the layout fits the program.
    if (ppInputLayout == nullptr) return S_FALSE;
    *ppInputLayout = new InputLayoutImpl(shared_, std::move(data));
    return S_OK;
  }

  HRESULT STDMETHODCALLTYPE CreateVertexShader(const void* pBytecode, SIZE_T BytecodeLength,
                                               ID3D11ClassLinkage* pClassLinkage,
                                               ID3D11VertexShader** ppShader) override {
    if (ppShader != nullptr) *ppShader = nullptr;
    std::shared_ptr<ShaderData> data;
    HRESULT hr = MakeShader(pBytecode, BytecodeLength, pClassLinkage, ShaderStage::Vertex, &data);
    // MakeShader has already run, so S_FALSE means that the backend accepted the program too; the
    // shader data is then dropped with `data`.
    if (FAILED(hr) || ppShader == nullptr) return FAILED(hr) ? hr : S_FALSE;
    *ppShader = new VertexShaderImpl(shared_, std::move(data));
    return S_OK;
  }

  HRESULT STDMETHODCALLTYPE CreatePixelShader(const void* pBytecode, SIZE_T BytecodeLength,
                                              ID3D11ClassLinkage* pClassLinkage,
                                              ID3D11PixelShader** ppShader) override {
    if (ppShader != nullptr) *ppShader = nullptr;
    std::shared_ptr<ShaderData> data;
    // The stage passed here makes a vertex program fail with E_INVALIDARG, even though its
    // bytecode parses.
    HRESULT hr = MakeShader(pBytecode, BytecodeLength, pClassLinkage, ShaderStage::Pixel, &data);
    if (FAILED(hr) || ppShader == nullptr) return FAILED(hr) ? hr : S_FALSE;
    *ppShader = new PixelShaderImpl(shared_, std::move(data));
    return S_OK;
  }

  HRESULT STDMETHODCALLTYPE CreateDepthStencilState(const D3D11_DEPTH_STENCIL_DESC* pDesc,
                                                    ID3D11DepthStencilState** ppState) override {
    if (ppState != nullptr) *ppState = nullptr;
    // Comparison functions and stencil operations are checked only when their test is enabled, so
    // a description with depth and stencil off may leave those fields zero.
    if (pDesc == nullptr || pDesc->DepthWriteMask > D3D11_DEPTH_WRITE_MASK_ALL ||
        (pDesc->DepthEnable && !ValidComparison(pDesc->DepthFunc)) ||
        (pDesc->StencilEnable &&
         (!ValidStencilOps(pDesc->FrontFace) || !ValidStencilOps(pDesc->BackFace)))) {
      return E_INVALIDARG;
    }
    if (ppState == nullptr) return S_FALSE;
    // Only the description is stored; no backend object is made, so nothing can be refused after
    // the checks.
    auto data = std::make_shared<DepthStencilData>();
    data->desc = *pDesc;
    *ppState = new DepthStencilStateImpl(shared_, std::move(data));
    return S_OK;
  }

  HRESULT STDMETHODCALLTYPE CreateRasterizerState(const D3D11_RASTERIZER_DESC* pDesc,
                                                  ID3D11RasterizerState** ppState) override {
    if (ppState != nullptr) *ppState = nullptr;
    // The two fill modes are 2 and 3 and the cull modes 1 to 3, so a zero-filled description is
    // refused on either field.
    if (pDesc == nullptr ||
        (pDesc->FillMode != D3D11_FILL_SOLID && pDesc->FillMode != D3D11_FILL_WIREFRAME) ||
        pDesc->CullMode < D3D11_CULL_NONE || pDesc->CullMode > D3D11_CULL_BACK) {
      return E_INVALIDARG;
    }
    if (ppState == nullptr) return S_FALSE;
    auto data = std::make_shared<RasterizerData>();
    data->desc = *pDesc;
    *ppState = new RasterizerStateImpl(shared_, std::move(data));
    return S_OK;
  }

 protected:
  bool Implements(REFIID riid) const override { return riid == IID_ID3D11Device; }

 private:
  // Shared tail of the two view methods, which have already cleared `out` and checked the bind
  // flag. View has to be named by the caller, while Interface follows from `out`.
  template <class View, class Interface>
  HRESULT MakeView(const std::shared_ptr<TextureData>& texture, Interface** out) {
    if (out == nullptr) return S_FALSE;
    auto data = std::make_shared<ViewData>();
    // The view holds a share of the texture's data, so the texture lives on while the view does,
    // even after its own wrapper is released.
    data->texture = texture;
    HRESULT hr = shared_->backend->CreateView(*texture, &data->gpu);
    if (FAILED(hr)) return hr;
    *out = new View(shared_, std::move(data));
    return S_OK;
  }

  // Parses, checks the stage and has the backend build the shader. `out` is written only on
  // success and must not be null. Class linkage is not supported, so a non-null one is refused.
  HRESULT MakeShader(const void* bytecode, SIZE_T length, ID3D11ClassLinkage* linkage,
                     ShaderStage stage, std::shared_ptr<ShaderData>* out) {
    auto data = std::make_shared<ShaderData>();
    if (linkage != nullptr || !ParseShaderCode(bytecode, length, &data->code) ||
        data->code.stage != stage) {
      return E_INVALIDARG;
    }
    HRESULT hr = shared_->backend->CreateShader(data->code, &data->gpu);
    if (FAILED(hr)) return hr;
    // The backend keeps the program itself.
    data->code.program.clear();
    // clear() alone would keep the capacity; this asks for the memory back. The rest of the parsed
    // code stays in ShaderData.
    data->code.program.shrink_to_fit();
    *out = std::move(data);
    return S_OK;
  }

  std::shared_ptr<DeviceShared> shared_;
};

// The immediate context's wrapper. It keeps no binding state of its own. The static_casts are
// unchecked, so the views, shaders, layouts and states passed in must be objects this layer
// created.
class ContextImpl final : public ComObject<ID3D11DeviceContext> {
 public:
  explicit ContextImpl(std::shared_ptr<DeviceShared> shared)
      : shared_(std::move(shared)), c_(*shared_->context) {}

  void STDMETHODCALLTYPE VSSetConstantBuffers(UINT start, UINT n, ID3D11Buffer* const* b) override {
    c_.SetConstantBuffers(ShaderStage::Vertex, start, n, b);
  }
  // Class instances are ignored, in line with MakeShader refusing a linkage. A null shader is
  // passed on as null data.
  void STDMETHODCALLTYPE PSSetShader(ID3D11PixelShader* s, ID3D11ClassInstance* const*, UINT) override {
    c_.SetPixelShader(s != nullptr ? static_cast<PixelShaderImpl*>(s)->data() : nullptr);
  }
  void STDMETHODCALLTYPE VSSetShader(ID3D11VertexShader* s, ID3D11ClassInstance* const*, UINT) override {
    c_.SetVertexShader(s != nullptr ? static_cast<VertexShaderImpl*>(s)->data() : nullptr);
  }
  void STDMETHODCALLTYPE DrawIndexed(UINT count, UINT start, INT base) override {
    c_.DrawIndexed(count, start, base);
  }
  void STDMETHODCALLTYPE PSSetConstantBuffers(UINT start, UINT n, ID3D11Buffer* const* b) override {
    c_.SetConstantBuffers(ShaderStage::Pixel, start, n, b);
  }
  void STDMETHODCALLTYPE IASetInputLayout(ID3D11InputLayout* l) override {
    c_.SetInputLayout(l != nullptr ? static_cast<InputLayoutImpl*>(l)->data() : nullptr);
  }
  void STDMETHODCALLTYPE IASetVertexBuffers(UINT start, UINT n, ID3D11Buffer* const* b,
                                            const UINT* strides, const UINT* offsets) override {
    c_.SetVertexBuffers(start, n, b, strides, offsets);
  }
  void STDMETHODCALLTYPE IASetIndexBuffer(ID3D11Buffer* b, DXGI_FORMAT format, UINT offset) override {
    // A single buffer is turned into its data here, whereas the constant and vertex buffer arrays
    // are passed on as wrappers.
    c_.SetIndexBuffer(b != nullptr ? static_cast<BufferImpl*>(b)->data() : nullptr, format, offset);
  }
  void STDMETHODCALLTYPE IASetPrimitiveTopology(D3D11_PRIMITIVE_TOPOLOGY t) override {
    c_.SetTopology(t);
  }
  void STDMETHODCALLTYPE OMSetRenderTargets(UINT n, ID3D11RenderTargetView* const* rtv,
                                            ID3D11DepthStencilView* dsv) override {
    std::shared_ptr<ViewData> color;
    // Only slot 0 is looked at: with n = 3, rtv[1] and rtv[2] are ignored. A count of 0, a null
    // array or a null first entry leaves the color target null.
    if (n > 0 && rtv != nullptr && rtv[0] != nullptr) {
      color = static_cast<RenderTargetViewImpl*>(rtv[0])->data();
    }
    c_.SetRenderTargets(color, dsv != nullptr ? static_cast<DepthStencilViewImpl*>(dsv)->data() : nullptr);
  }
  void STDMETHODCALLTYPE OMSetDepthStencilState(ID3D11DepthStencilState* s, UINT ref) override {
    c_.SetDepthStencilState(s != nullptr ? static_cast<DepthStencilStateImpl*>(s)->data() : nullptr, ref);
  }
  void STDMETHODCALLTYPE RSSetState(ID3D11RasterizerState* s) override {
    c_.SetRasterizerState(s != nullptr ? static_cast<RasterizerStateImpl*>(s)->data() : nullptr);
  }
  void STDMETHODCALLTYPE RSSetViewports(UINT n, const D3D11_VIEWPORT* v) override {
    c_.SetViewports(n, v);
  }
  void STDMETHODCALLTYPE UpdateSubresource(ID3D11Resource* dst, UINT sub, const D3D11_BOX* box,
                                           const void* src, UINT rowPitch, UINT depthPitch) override {
    c_.UpdateSubresource(dst, sub, box, src, rowPitch, depthPitch);
  }
  void STDMETHODCALLTYPE ClearRenderTargetView(ID3D11RenderTargetView* v, const FLOAT rgba[4]) override {
    // The interface returns nothing, so a null view or color is passed over silently.
    if (v != nullptr && rgba != nullptr) c_.ClearColor(*static_cast<RenderTargetViewImpl*>(v)->data(), rgba);
  }
  void STDMETHODCALLTYPE ClearDepthStencilView(ID3D11DepthStencilView* v, UINT flags, FLOAT depth,
                                               UINT8 stencil) override {
    if (v != nullptr) c_.ClearDepthStencil(*static_cast<DepthStencilViewImpl*>(v)->data(), flags, depth, stencil);
  }
  void STDMETHODCALLTYPE CopyResource(ID3D11Resource* dst, ID3D11Resource* src) override {
    c_.CopyResource(dst, src);
  }
  HRESULT STDMETHODCALLTYPE Map(ID3D11Resource* r, UINT sub, D3D11_MAP type, UINT flags,
                                D3D11_MAPPED_SUBRESOURCE* out) override {
    return c_.Map(r, sub, type, flags, out);
  }
  void STDMETHODCALLTYPE Unmap(ID3D11Resource*, UINT) override {}
  void STDMETHODCALLTYPE Flush() override { SubmitContext(*shared_); }

 protected:
  bool Implements(REFIID riid) const override { return riid == IID_ID3D11DeviceContext; }

 private:
  std::shared_ptr<DeviceShared> shared_;
  // Must stay declared after shared_: members are initialized in declaration order, and this
  // reference is taken through shared_, which also keeps its target alive.
  ImmediateContext& c_;
};

// This layer is a Direct3D 11.0 runtime: it knows the levels 9_1 to 11_0
// and grants the first one listed. D3D_FEATURE_LEVEL_11_1 is a level it does
// not know, and, as the 11.0 runtime does, it answers a list containing one
// with E_INVALIDARG; callers retry without it.
bool KnownLevel(D3D_FEATURE_LEVEL level) {
  switch (level) {
    case D3D_FEATURE_LEVEL_9_1:
    case D3D_FEATURE_LEVEL_9_2:
    case D3D_FEATURE_LEVEL_9_3:
    case D3D_FEATURE_LEVEL_10_0:
    case D3D_FEATURE_LEVEL_10_1:
    case D3D_FEATURE_LEVEL_11_0:
      return true;
    default:
      return false;
  }
}

}  // namespace

// Checks all arguments before making a backend. On success the device and context each carry a
// reference the caller must release. On failure those two are null, but `shared` and `granted`
// keep what they held.
HRESULT CreateDevice(D3D_DRIVER_TYPE driverType, HMODULE software, UINT /*flags*/,
                     const D3D_FEATURE_LEVEL* levels, UINT levelCount, UINT sdkVersion, HWND window,
                     std::shared_ptr<DeviceShared>* shared, ID3D11Device** device,
                     D3D_FEATURE_LEVEL* granted, ID3D11DeviceContext** context) {
  if (device != nullptr) *device = nullptr;
  if (context != nullptr) *context = nullptr;
  if (sdkVersion != D3D11_SDK_VERSION) return E_INVALIDARG;
  // The three accepted types lead to the same backend; the choice between them has no further
  // effect.
  switch (driverType) {
    case D3D_DRIVER_TYPE_HARDWARE:
    case D3D_DRIVER_TYPE_WARP:
    case D3D_DRIVER_TYPE_REFERENCE:
      if (software != nullptr) return E_INVALIDARG;
      break;
    default:  // UNKNOWN needs an adapter; NULL and SOFTWARE are not offered
      return E_INVALIDARG;
  }
  if (levelCount > 0 && levels == nullptr) return E_INVALIDARG;
  for (UINT i = 0; i < levelCount; ++i) {
    if (!KnownLevel(levels[i])) return E_INVALIDARG;
  }
  // The list is taken in the caller's order, not by height: {9_3, 11_0} grants 9_3. Without a list
  // the level is 11_0.
  D3D_FEATURE_LEVEL level = levelCount > 0 ? levels[0] : D3D_FEATURE_LEVEL_11_0;
  // A call with no place for a device, context or shared state is a query: it reports the level
  // without making a backend.
  if (device == nullptr && context == nullptr && shared == nullptr) {
    if (granted != nullptr) *granted = level;
    return S_FALSE;  // the arguments are valid; nothing was asked to be made
  }

  std::string error;
  std::shared_ptr<Backend> backend = CreateBackend(window, &error);
  if (!backend) {
    // The return code carries no detail, so the backend's reason goes to the log.
    BackendLog("Direct3D 11: no device: " + error);
    return DXGI_ERROR_UNSUPPORTED;
  }
  auto s = std::make_shared<DeviceShared>(std::move(backend));
  if (granted != nullptr) *granted = level;
  // Both wrappers share `s`, so a caller may ask for just one of them, or release either first.
  if (device != nullptr) *device = new DeviceImpl(s);
  if (context != nullptr) *context = new ContextImpl(s);
  if (shared != nullptr) *shared = s;
  return S_OK;
}

// Lets code that sees ImmediateContext only as a forward declaration submit work.
void SubmitContext(DeviceShared& device) { device.context->Submit(); }

}  // namespace brimora::d3d

HRESULT WINAPI D3D11CreateDevice(IDXGIAdapter* pAdapter, D3D_DRIVER_TYPE DriverType,
                                 HMODULE Software, UINT Flags,
                                 const D3D_FEATURE_LEVEL* pFeatureLevels, UINT FeatureLevels,
                                 UINT SDKVersion, ID3D11Device** ppDevice,
                                 D3D_FEATURE_LEVEL* pFeatureLevel,
                                 ID3D11DeviceContext** ppImmediateContext) {
  // With an adapter the driver type must be UNKNOWN, as on Windows; the
  // adapter is this layer's only one.
  if (pAdapter != nullptr) {
    if (DriverType != D3D_DRIVER_TYPE_UNKNOWN) {
      // CreateDevice, which normally clears these, is not reached on this path.
      if (ppDevice != nullptr) *ppDevice = nullptr;
      if (ppImmediateContext != nullptr) *ppImmediateContext = nullptr;
      return E_INVALIDARG;
    }
    // CreateDevice refuses UNKNOWN, so the type is replaced once the adapter rule has been met.
    DriverType = D3D_DRIVER_TYPE_HARDWARE;
  }
  // The first null is the window, so the backend is created without one; the second declines the
  // shared state. If both ppDevice and ppImmediateContext are null, this becomes the level query
  // and returns S_FALSE.
  return brimora::d3d::CreateDevice(DriverType, Software, Flags, pFeatureLevels, FeatureLevels,
                                    SDKVersion, nullptr, nullptr, ppDevice, pFeatureLevel,
                                    ppImmediateContext);
}
