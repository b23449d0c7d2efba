// DXGI, Direct3D 11 and D3DCompile of the null backend: objects that record
// what is asked of them, a configurable display-mode list and a compiler with
// a scripted outcome. Nothing is drawn.
#include <windows.h>
#include <d3d11.h>
#include <d3dcompiler.h>
#include <dxgi.h>

#include <cstring>
#include <vector>

#include "null_state.h"

using namespace nullbackend;

namespace {

// Gives the log a readable name for an interface id. Being named here does not mean an id is
// accepted: GetBuffer hands out only IID_ID3D11Texture2D and CreateDXGIFactory only
// IID_IDXGIFactory, and both answer E_NOINTERFACE for the rest.
std::string IidName(REFIID riid) {
  if (riid == IID_IDXGIFactory) return "IID_IDXGIFactory";
  if (riid == IID_ID3D11Texture2D) return "IID_ID3D11Texture2D";
  if (riid == IID_ID3D11Resource) return "IID_ID3D11Resource";
  if (riid == IID_IUnknown) return "IID_IUnknown";
  return "other IID";
}

std::string ResultText(HRESULT hr) { return HResultText(hr); }

// Lists the labels of `count` objects. A null array gives "null" while a non-null array with count
// 0 gives "[]", so a test can tell the two calls apart. The array must hold at least `count`
// entries.
template <typename T>
std::string ArrayText(UINT count, T* const* objects) {
  if (!objects) return "null";
  std::string text = "[";
  for (UINT i = 0; i < count; ++i) {
    if (i) text += ", ";
    text += LabelOf(objects[i]);
  }
  return text + "]";
}

std::string UintArrayText(UINT count, const UINT* values) {
  if (!values) return "null";
  std::string text = "[";
  for (UINT i = 0; i < count; ++i) {
    if (i) text += ", ";
    text += std::to_string(values[i]);
  }
  return text + "]";
}

std::string WordsText(const void* data, size_t bytes) {
  std::string text = "[";
  // Only complete words are printed: for 10 bytes the loop takes offsets 0 and 4 and leaves out
  // the last two bytes. Fewer than 4 bytes give "[]".
  for (size_t i = 0; i + 4 <= bytes; i += 4) {
    uint32_t word;
    // Copying avoids reading through a uint32_t pointer, since the caller's data need not be
    // aligned for one.
    std::memcpy(&word, static_cast<const unsigned char*>(data) + i, 4);
    if (i) text += " ";
    text += Format("%08x", word);
  }
  return text + "]";
}

// Keeps only the description; no pixel storage exists. It serves both CreateTexture2D and the back
// buffer of NullSwapChain.
class NullTexture2D : public ComObject<ID3D11Texture2D> {
 public:
  explicit NullTexture2D(const D3D11_TEXTURE2D_DESC& desc) : ComObject("Texture2D"), desc_(desc) {}
  D3D11_TEXTURE2D_DESC desc_;
};

// A buffer with real storage, so that initial data and later whole-buffer updates have somewhere
// to go.
class NullBuffer : public ComObject<ID3D11Buffer> {
 public:
  explicit NullBuffer(const D3D11_BUFFER_DESC& desc)
      : ComObject("Buffer"), desc_(desc), contents_(desc.ByteWidth) {}
  D3D11_BUFFER_DESC desc_;
  // Starts as ByteWidth zero bytes and is never resized. UpdateSubresource relies on this size to
  // know how many bytes to read from its source.
  std::vector<unsigned char> contents_;
};

// Owns a copy of the bytes, used for the code and the messages of D3DCompile. The pointer from
// GetBufferPointer stays valid only while the blob exists, and the text need not end in a zero, so
// readers should go by GetBufferSize.
class NullBlob : public ComObject<ID3D10Blob> {
 public:
  explicit NullBlob(std::vector<char> bytes) : ComObject("Blob"), bytes_(std::move(bytes)) {}
  LPVOID STDMETHODCALLTYPE GetBufferPointer() override { return bytes_.data(); }
  SIZE_T STDMETHODCALLTYPE GetBufferSize() override { return bytes_.size(); }

 private:
  std::vector<char> bytes_;
};

// The single output of an adapter. It has no state of its own: the modes come from the shared
// state, so a change made by a test also shows through outputs that already exist.
class NullOutput : public ComObject<IDXGIOutput> {
 public:
  NullOutput() : ComObject("Output") {}
  // Follows DXGI's two-step pattern: call with a null pDesc to learn the count, then again with an
  // array and its capacity in *pNumModes. Format and flags are logged but do not filter the modes.
  HRESULT STDMETHODCALLTYPE GetDisplayModeList(DXGI_FORMAT EnumFormat, UINT Flags, UINT* pNumModes,
                                               DXGI_MODE_DESC* pDesc) override {
    const std::vector<DXGI_MODE_DESC>& modes = S().displayModes;
    // Built before *pNumModes is overwritten, so the line shows the capacity passed in, while
    // "count=" at its end shows the value handed back.
    const std::string call = "GetDisplayModeList(" + Label() + ", " + std::to_string(EnumFormat) +
                             ", " + Hex(Flags) + ", " + std::to_string(*pNumModes) + ", " +
                             (pDesc ? "array" : "null") + ") -> ";
    HRESULT hr = S_OK;
    // An armed failure returns early and leaves both *pNumModes and the array as the caller had
    // them.
    if (TakeFailure("GetDisplayModeList", &hr)) {
      Record(call + ResultText(hr));
      return hr;
    }
    const UINT available = static_cast<UINT>(modes.size());
    if (!pDesc) {
      *pNumModes = available;
    } else {
      // Never writes more entries than the caller has room for. With two modes and a capacity of
      // 1, one mode is copied, the count becomes 1 and the result is DXGI_ERROR_MORE_DATA; with a
      // capacity of 5, two are copied and the count becomes 2 with S_OK.
      const UINT filled = *pNumModes < available ? *pNumModes : available;
      for (UINT i = 0; i < filled; ++i) pDesc[i] = modes[i];
      if (filled < available) hr = DXGI_ERROR_MORE_DATA;
      *pNumModes = filled;
    }
    Record(call + ResultText(hr) + " count=" + std::to_string(*pNumModes));
    return hr;
  }
};

// Reports exactly one output, at index 0. Index 1 gives DXGI_ERROR_NOT_FOUND, which ends the usual
// enumeration loop.
class NullAdapter : public ComObject<IDXGIAdapter> {
 public:
  NullAdapter() : ComObject("Adapter") {}
  HRESULT STDMETHODCALLTYPE EnumOutputs(UINT Output, IDXGIOutput** ppOutput) override {
    HRESULT hr = S_OK;
    *ppOutput = nullptr;
    if (!TakeFailure("EnumOutputs", &hr)) {
      // Each successful call makes a new object, so asking twice for index 0 yields two labels,
      // and the caller has to release both.
      if (Output == 0) {
        *ppOutput = new NullOutput();
      } else {
        hr = DXGI_ERROR_NOT_FOUND;
      }
    }
    // Recorded after the object is made, because its label is part of the line. On failure
    // *ppOutput is still null and no label is added.
    Record("EnumOutputs(" + Label() + ", " + std::to_string(Output) + ") -> " + ResultText(hr) +
           (*ppOutput ? " " + LabelOf(*ppOutput) : ""));
    return hr;
  }
};

// Entry point of the enumeration: factory, then adapter, then output. As with outputs, only index
// 0 exists and each success creates another NullAdapter.
class NullFactory : public ComObject<IDXGIFactory> {
 public:
  NullFactory() : ComObject("Factory") {}
  HRESULT STDMETHODCALLTYPE EnumAdapters(UINT Adapter, IDXGIAdapter** ppAdapter) override {
    HRESULT hr = S_OK;
    *ppAdapter = nullptr;
    if (!TakeFailure("EnumAdapters", &hr)) {
      if (Adapter == 0) {
        *ppAdapter = new NullAdapter();
      } else {
        hr = DXGI_ERROR_NOT_FOUND;
      }
    }
    Record("EnumAdapters(" + Label() + ", " + std::to_string(Adapter) + ") -> " + ResultText(hr) +
           (*ppAdapter ? " " + LabelOf(*ppAdapter) : ""));
    return hr;
  }
};

// Owns one texture that stands for buffer 0, whatever BufferCount the description asks for.
// Present neither swaps nor changes it.
class NullSwapChain : public ComObject<IDXGISwapChain> {
 public:
  explicit NullSwapChain(const DXGI_SWAP_CHAIN_DESC& desc) : ComObject("SwapChain") {
    // Zeroed first, so fields not set below, such as Usage and CPUAccessFlags, are 0 (Usage 0 is
    // D3D11_USAGE_DEFAULT).
    D3D11_TEXTURE2D_DESC buffer = {};
    buffer.Width = desc.BufferDesc.Width;
    buffer.Height = desc.BufferDesc.Height;
    buffer.MipLevels = 1;
    buffer.ArraySize = 1;
    buffer.Format = desc.BufferDesc.Format;
    buffer.SampleDesc = desc.SampleDesc;
    buffer.BindFlags = D3D11_BIND_RENDER_TARGET;
    // The back buffer takes a Texture2D number as soon as the swap chain is created. If no texture
    // came before, it is Texture2D1 and the program's first CreateTexture2D yields Texture2D2.
    backBuffer_ = new NullTexture2D(buffer);
  }
  // Gives up only the swap chain's own reference. A program that still holds the texture from
  // GetBuffer keeps it alive, and it then remains visible in LiveObjects.
  ~NullSwapChain() override { backBuffer_->Release(); }

  HRESULT STDMETHODCALLTYPE Present(UINT SyncInterval, UINT Flags) override {
    HRESULT hr = S_OK;
    // The return value can be ignored here: hr stays S_OK unless an armed failure replaces it, and
    // there is no other work to skip.
    TakeFailure("Present", &hr);
    // A render loop that never ends by itself can be stopped at this record with
    // ExitOnCall("Present", ...), before the result reaches the program.
    Record("Present(" + Label() + ", " + std::to_string(SyncInterval) + ", " + Hex(Flags) +
           ") -> " + ResultText(hr));
    return hr;
  }

  HRESULT STDMETHODCALLTYPE GetBuffer(UINT Buffer, REFIID riid, void** ppSurface) override {
    HRESULT hr = S_OK;
    *ppSurface = nullptr;
    if (!TakeFailure("GetBuffer", &hr)) {
      if (Buffer != 0) {
        hr = DXGI_ERROR_INVALID_CALL;
      } else if (riid == IID_ID3D11Texture2D) {
        // The caller gets a reference of its own and must release it; without AddRef that release
        // would use up the one the destructor gives back.
        backBuffer_->AddRef();
        *ppSurface = static_cast<ID3D11Texture2D*>(backBuffer_);
      } else {
        hr = E_NOINTERFACE;
      }
    }
    // Takes the label from backBuffer_ because *ppSurface is an untyped pointer; it serves only as
    // the sign that the call succeeded.
    Record("GetBuffer(" + Label() + ", " + std::to_string(Buffer) + ", " + IidName(riid) + ") -> " +
           ResultText(hr) + (*ppSurface ? " " + backBuffer_->Label() : ""));
    return hr;
  }

 private:
  // Set once in the constructor and never null; one reference is held until the destructor.
  NullTexture2D* backBuffer_;
};

// Creates T into *out unless an armed failure fires; logs `call` with the result.
template <typename Created, typename Interface>
HRESULT Create(const char* name, const std::string& call, Interface** out, Created* (*make)()) {
  // `Created` is named explicitly by the callers, so only `Interface` is deduced. That is what
  // lets a captureless lambda convert to the plain function pointer `make`.
  HRESULT hr = S_OK;
  if (out) *out = nullptr;
  // Asked before `out` is looked at, so an armed failure is used up even by a call that passes a
  // null `out`.
  if (!TakeFailure(name, &hr)) {
    if (!out) {
      // This matches Direct3D 11, where a null output pointer only validates the parameters and
      // yields S_FALSE. Nothing is created, so no label number is used.
      hr = S_FALSE;  // description checked, nothing asked for
    } else {
      *out = make();
    }
  }
  Record(call + " -> " + ResultText(hr) + (out && *out ? " " + LabelOf(*out) : ""));
  return hr;
}

// Shows shader code as text, which works because D3DCompile here produces "target:entry" instead
// of bytecode: target vs_4_0 with entry VSMain gives "vs_4_0:VSMain", 13. The size is logged
// separately because the quoted text passes through a C string and would end at an embedded zero
// byte. A null pointer gives just "null", without a size.
std::string ShaderCodeText(const void* code, SIZE_T size) {
  if (!code) return "null";
  return Quote(std::string(static_cast<const char*>(code), size).c_str()) + ", " +
         std::to_string(size);
}

// Builds each log line from the arguments first, then creates the object or takes the armed
// failure. Apart from the buffer's contents and the texture's description, created objects keep
// nothing of their descriptions, so the log is the record of what was asked for.
class NullDevice : public ComObject<ID3D11Device> {
 public:
  NullDevice() : ComObject("Device") {}

  HRESULT STDMETHODCALLTYPE CreateBuffer(const D3D11_BUFFER_DESC* d,
                                         const D3D11_SUBRESOURCE_DATA* init,
                                         ID3D11Buffer** ppBuffer) override {
    std::string call =
        Format("CreateBuffer({%u, %d, 0x%x, 0x%x, 0x%x, %u}, ", d->ByteWidth, d->Usage,
               d->BindFlags, d->CPUAccessFlags, d->MiscFlags, d->StructureByteStride);
    // The data is logged as a hash over ByteWidth bytes, so pSysMem must point to at least that
    // many. This happens before the failure check, so a call that fails still shows which data it
    // was given.
    if (init) {
      call += "{fnv=" + Hex(Fnv1a(init->pSysMem, d->ByteWidth)) + ", " +
              std::to_string(init->SysMemPitch) + ", " + std::to_string(init->SysMemSlicePitch) +
              "})";
    } else {
      call += "null)";
    }
    HRESULT hr = S_OK;
    *ppBuffer = nullptr;
    if (!TakeFailure("CreateBuffer", &hr)) {
      NullBuffer* buffer = new NullBuffer(*d);
      // Copied at once, so the program may free or change its own memory after the call.
      if (init) std::memcpy(buffer->contents_.data(), init->pSysMem, d->ByteWidth);
      *ppBuffer = buffer;
    }
    Record(call + " -> " + ResultText(hr) + (*ppBuffer ? " " + LabelOf(*ppBuffer) : ""));
    return hr;
  }

  // Initial data is logged only as present or absent; it is neither hashed nor kept.
  HRESULT STDMETHODCALLTYPE CreateTexture2D(const D3D11_TEXTURE2D_DESC* d,
                                            const D3D11_SUBRESOURCE_DATA* init,
                                            ID3D11Texture2D** ppTexture2D) override {
    const std::string call =
        Format("CreateTexture2D({%u, %u, %u, %u, %d, {%u, %u}, %d, 0x%x, 0x%x, 0x%x}, ", d->Width,
               d->Height, d->MipLevels, d->ArraySize, d->Format, d->SampleDesc.Count,
               d->SampleDesc.Quality, d->Usage, d->BindFlags, d->CPUAccessFlags, d->MiscFlags) +
        (init ? "data" : "null") + ")";
    HRESULT hr = S_OK;
    *ppTexture2D = nullptr;
    if (!TakeFailure("CreateTexture2D", &hr)) *ppTexture2D = new NullTexture2D(*d);
    Record(call + " -> " + ResultText(hr) + (*ppTexture2D ? " " + LabelOf(*ppTexture2D) : ""));
    return hr;
  }

  // The view is a bare object without a link to the resource: pResource is named in the log but
  // gets no AddRef, so its reference count is unaffected by the view.
  HRESULT STDMETHODCALLTYPE CreateRenderTargetView(ID3D11Resource* pResource,
                                                   const D3D11_RENDER_TARGET_VIEW_DESC* pDesc,
                                                   ID3D11RenderTargetView** ppRTView) override {
    return Create<ComObject<ID3D11RenderTargetView>>(
        "CreateRenderTargetView",
        "CreateRenderTargetView(" + LabelOf(pResource) + ", " + (pDesc ? "desc" : "null") + ")",
        ppRTView, [] { return new ComObject<ID3D11RenderTargetView>("RenderTargetView"); });
  }

  HRESULT STDMETHODCALLTYPE
  CreateDepthStencilView(ID3D11Resource* pResource, const D3D11_DEPTH_STENCIL_VIEW_DESC* pDesc,
                         ID3D11DepthStencilView** ppDepthStencilView) override {
    return Create<ComObject<ID3D11DepthStencilView>>(
        "CreateDepthStencilView",
        "CreateDepthStencilView(" + LabelOf(pResource) + ", " + (pDesc ? "desc" : "null") + ")",
        ppDepthStencilView,
        [] { return new ComObject<ID3D11DepthStencilView>("DepthStencilView"); });
  }

  // Logs the elements together with the shader code they are to match, but does not check one
  // against the other. SemanticName is quoted like any other string.
  HRESULT STDMETHODCALLTYPE CreateInputLayout(const D3D11_INPUT_ELEMENT_DESC* elements,
                                              UINT NumElements, const void* code,
                                              SIZE_T BytecodeLength,
                                              ID3D11InputLayout** ppInputLayout) override {
    std::string call = "CreateInputLayout([";
    for (UINT i = 0; i < NumElements; ++i) {
      const D3D11_INPUT_ELEMENT_DESC& e = elements[i];
      if (i) call += ", ";
      call += "{" + Quote(e.SemanticName) +
              Format(", %u, %d, %u, %u, %d, %u}", e.SemanticIndex, e.Format, e.InputSlot,
                     e.AlignedByteOffset, e.InputSlotClass, e.InstanceDataStepRate);
    }
    call += "], " + std::to_string(NumElements) + ", " + ShaderCodeText(code, BytecodeLength) + ")";
    return Create<ComObject<ID3D11InputLayout>>("CreateInputLayout", call, ppInputLayout, [] {
      return new ComObject<ID3D11InputLayout>("InputLayout");
    });
  }

  HRESULT STDMETHODCALLTYPE CreateVertexShader(const void* code, SIZE_T length,
                                               ID3D11ClassLinkage* linkage,
                                               ID3D11VertexShader** ppVertexShader) override {
    return Create<ComObject<ID3D11VertexShader>>(
        "CreateVertexShader",
        "CreateVertexShader(" + ShaderCodeText(code, length) + ", " + LabelOf(linkage) + ")",
        ppVertexShader, [] { return new ComObject<ID3D11VertexShader>("VertexShader"); });
  }

  HRESULT STDMETHODCALLTYPE CreatePixelShader(const void* code, SIZE_T length,
                                              ID3D11ClassLinkage* linkage,
                                              ID3D11PixelShader** ppPixelShader) override {
    return Create<ComObject<ID3D11PixelShader>>(
        "CreatePixelShader",
        "CreatePixelShader(" + ShaderCodeText(code, length) + ", " + LabelOf(linkage) + ")",
        ppPixelShader, [] { return new ComObject<ID3D11PixelShader>("PixelShader"); });
  }

  // The log line lists the fields in declaration order, front face before back face, with enums
  // and BOOLs as plain numbers. Keep the format string and the argument list in step when changing
  // either.
  HRESULT STDMETHODCALLTYPE CreateDepthStencilState(const D3D11_DEPTH_STENCIL_DESC* d,
                                                    ID3D11DepthStencilState** out) override {
    const D3D11_DEPTH_STENCILOP_DESC& f = d->FrontFace;
    const D3D11_DEPTH_STENCILOP_DESC& b = d->BackFace;
    const std::string call = Format(
        "CreateDepthStencilState({%d, %d, %d, %d, 0x%x, 0x%x, {%d, %d, %d, %d}, {%d, %d, %d, %d}})",
        d->DepthEnable, d->DepthWriteMask, d->DepthFunc, d->StencilEnable, d->StencilReadMask,
        d->StencilWriteMask, f.StencilFailOp, f.StencilDepthFailOp, f.StencilPassOp, f.StencilFunc,
        b.StencilFailOp, b.StencilDepthFailOp, b.StencilPassOp, b.StencilFunc);
    return Create<ComObject<ID3D11DepthStencilState>>("CreateDepthStencilState", call, out, [] {
      return new ComObject<ID3D11DepthStencilState>("DepthStencilState");
    });
  }

  HRESULT STDMETHODCALLTYPE CreateRasterizerState(const D3D11_RASTERIZER_DESC* d,
                                                  ID3D11RasterizerState** out) override {
    // Put together in pieces because the two float fields go through FloatText, which keeps them
    // exact, while the integer fields use Format.
    const std::string call = Format("CreateRasterizerState({%d, %d, %d, %d, ", d->FillMode,
                                    d->CullMode, d->FrontCounterClockwise, d->DepthBias) +
                             FloatText(d->DepthBiasClamp) + ", " +
                             FloatText(d->SlopeScaledDepthBias) +
                             Format(", %d, %d, %d, %d})", d->DepthClipEnable, d->ScissorEnable,
                                    d->MultisampleEnable, d->AntialiasedLineEnable);
    return Create<ComObject<ID3D11RasterizerState>>("CreateRasterizerState", call, out, [] {
      return new ComObject<ID3D11RasterizerState>("RasterizerState");
    });
  }
};

// Writes one line per call and keeps no pipeline state, so what is bound at a draw has to be
// worked out from the lines before it. Binding takes no reference on the object. These methods
// return nothing and do not consult TakeFailure, so FailCall has no effect on them.
class NullContext : public ComObject<ID3D11DeviceContext> {
 public:
  NullContext() : ComObject("Context") {}

  void STDMETHODCALLTYPE VSSetConstantBuffers(UINT StartSlot, UINT NumBuffers,
                                              ID3D11Buffer* const* buffers) override {
    // ArrayText reads NumBuffers entries and the count is logged beside them, so a null array with
    // a nonzero count can still be recognised.
    Record(Format("VSSetConstantBuffers(%u, %u, ", StartSlot, NumBuffers) +
           ArrayText(NumBuffers, buffers) + ")");
  }
  void STDMETHODCALLTYPE PSSetShader(ID3D11PixelShader* shader,
                                     ID3D11ClassInstance* const* instances, UINT count) override {
    Record("PSSetShader(" + LabelOf(shader) + ", " + ArrayText(count, instances) + ", " +
           std::to_string(count) + ")");
  }
  void STDMETHODCALLTYPE VSSetShader(ID3D11VertexShader* shader,
                                     ID3D11ClassInstance* const* instances, UINT count) override {
    Record("VSSetShader(" + LabelOf(shader) + ", " + ArrayText(count, instances) + ", " +
           std::to_string(count) + ")");
  }
  void STDMETHODCALLTYPE DrawIndexed(UINT IndexCount, UINT StartIndexLocation,
                                     INT BaseVertexLocation) override {
    Record(Format("DrawIndexed(%u, %u, %d)", IndexCount, StartIndexLocation, BaseVertexLocation));
  }
  void STDMETHODCALLTYPE PSSetConstantBuffers(UINT StartSlot, UINT NumBuffers,
                                              ID3D11Buffer* const* buffers) override {
    Record(Format("PSSetConstantBuffers(%u, %u, ", StartSlot, NumBuffers) +
           ArrayText(NumBuffers, buffers) + ")");
  }
  void STDMETHODCALLTYPE IASetInputLayout(ID3D11InputLayout* layout) override {
    Record("IASetInputLayout(" + LabelOf(layout) + ")");
  }
  void STDMETHODCALLTYPE IASetVertexBuffers(UINT StartSlot, UINT NumBuffers,
                                            ID3D11Buffer* const* buffers, const UINT* strides,
                                            const UINT* offsets) override {
    // Buffers, strides and offsets are parallel arrays, each either null or at least NumBuffers
    // long.
    Record(Format("IASetVertexBuffers(%u, %u, ", StartSlot, NumBuffers) +
           ArrayText(NumBuffers, buffers) + ", " + UintArrayText(NumBuffers, strides) + ", " +
           UintArrayText(NumBuffers, offsets) + ")");
  }
  // The trailing underscore in Format_ keeps the parameter from hiding the Format function that
  // the body calls.
  void STDMETHODCALLTYPE IASetIndexBuffer(ID3D11Buffer* buffer, DXGI_FORMAT Format_,
                                          UINT Offset) override {
    Record("IASetIndexBuffer(" + LabelOf(buffer) + Format(", %d, %u)", Format_, Offset));
  }
  void STDMETHODCALLTYPE IASetPrimitiveTopology(D3D11_PRIMITIVE_TOPOLOGY Topology) override {
    Record(Format("IASetPrimitiveTopology(%d)", Topology));
  }
  void STDMETHODCALLTYPE OMSetRenderTargets(UINT NumViews, ID3D11RenderTargetView* const* views,
                                            ID3D11DepthStencilView* depth) override {
    Record(Format("OMSetRenderTargets(%u, ", NumViews) + ArrayText(NumViews, views) + ", " +
           LabelOf(depth) + ")");
  }
  void STDMETHODCALLTYPE OMSetDepthStencilState(ID3D11DepthStencilState* state,
                                                UINT StencilRef) override {
    Record("OMSetDepthStencilState(" + LabelOf(state) + ", " + std::to_string(StencilRef) + ")");
  }
  void STDMETHODCALLTYPE RSSetState(ID3D11RasterizerState* state) override {
    Record("RSSetState(" + LabelOf(state) + ")");
  }
  // `v` must hold NumViewports entries; with 0 it is not read and the list is logged as "[]".
  void STDMETHODCALLTYPE RSSetViewports(UINT NumViewports, const D3D11_VIEWPORT* v) override {
    std::string call = "RSSetViewports(" + std::to_string(NumViewports) + ", [";
    for (UINT i = 0; i < NumViewports; ++i) {
      if (i) call += ", ";
      call += "{" + FloatText(v[i].TopLeftX) + ", " + FloatText(v[i].TopLeftY) + ", " +
              FloatText(v[i].Width) + ", " + FloatText(v[i].Height) + ", " +
              FloatText(v[i].MinDepth) + ", " + FloatText(v[i].MaxDepth) + "}";
    }
    Record(call + "])");
  }
  void STDMETHODCALLTYPE UpdateSubresource(ID3D11Resource* dst, UINT DstSubresource,
                                           const D3D11_BOX* box, const void* src, UINT rowPitch,
                                           UINT depthPitch) override {
    // Stays the bare word "data" whenever the contents are not captured: for a destination that is
    // not a buffer, a partial update with a box, or a null source.
    std::string data = "data";
    // Gives null for textures and for a null destination, so both fall through to plain logging.
    NullBuffer* buffer = dynamic_cast<NullBuffer*>(dst);
    // Only whole-buffer updates are applied. They replace all ByteWidth bytes, so src must hold at
    // least that many, and the log then shows every complete 32-bit word: a 16-byte constant
    // buffer appears as four.
    if (buffer && !box && src) {
      std::memcpy(buffer->contents_.data(), src, buffer->contents_.size());
      data = WordsText(src, buffer->contents_.size());
    }
    Record("UpdateSubresource(" + LabelOf(dst) + ", " + std::to_string(DstSubresource) + ", " +
           (box ? "box" : "null") + ", " + data + ", " + std::to_string(rowPitch) + ", " +
           std::to_string(depthPitch) + ")");
  }
  void STDMETHODCALLTYPE ClearRenderTargetView(ID3D11RenderTargetView* view,
                                               const FLOAT ColorRGBA[4]) override {
    Record("ClearRenderTargetView(" + LabelOf(view) + ", {" + FloatText(ColorRGBA[0]) + ", " +
           FloatText(ColorRGBA[1]) + ", " + FloatText(ColorRGBA[2]) + ", " +
           FloatText(ColorRGBA[3]) + "})");
  }
  void STDMETHODCALLTYPE ClearDepthStencilView(ID3D11DepthStencilView* view, UINT ClearFlags,
                                               FLOAT Depth, UINT8 Stencil) override {
    // to_string prints the 8-bit Stencil as a number; appended directly to a string it would
    // become a character.
    Record("ClearDepthStencilView(" + LabelOf(view) + ", " + Hex(ClearFlags) + ", " +
           FloatText(Depth) + ", " + std::to_string(Stencil) + ")");
  }
};

}  // namespace

// The start of the DXGI chain. Each success creates a new factory that the caller releases.
HRESULT WINAPI CreateDXGIFactory(REFIID riid, void** ppFactory) {
  HRESULT hr = S_OK;
  *ppFactory = nullptr;
  if (!TakeFailure("CreateDXGIFactory", &hr)) {
    // The cast to the interface comes before the conversion to void*, because the caller reads the
    // pointer back as IDXGIFactory*. The log line below converts it back through the same type.
    if (riid == IID_IDXGIFactory) {
      *ppFactory = static_cast<IDXGIFactory*>(new NullFactory());
    } else {
      hr = E_NOINTERFACE;
    }
  }
  Record("CreateDXGIFactory(" + IidName(riid) + ") -> " + ResultText(hr) +
         (*ppFactory ? " " + LabelOf(static_cast<IDXGIFactory*>(*ppFactory)) : ""));
  return hr;
}

// Logs the complete request, clears the object outputs, then either takes an armed failure,
// rejects the arguments or creates every object asked for. There is no partial success: on failure
// all three object pointers are null and *pFeatureLevel is left untouched.
HRESULT WINAPI D3D11CreateDeviceAndSwapChain(
    IDXGIAdapter* pAdapter, D3D_DRIVER_TYPE DriverType, HMODULE Software, UINT Flags,
    const D3D_FEATURE_LEVEL* pFeatureLevels, UINT FeatureLevels, UINT SDKVersion,
    const DXGI_SWAP_CHAIN_DESC* d, IDXGISwapChain** ppSwapChain, ID3D11Device** ppDevice,
    D3D_FEATURE_LEVEL* pFeatureLevel, ID3D11DeviceContext** ppImmediateContext) {
  std::string call = "D3D11CreateDeviceAndSwapChain(" + LabelOf(pAdapter) + ", " +
                     std::to_string(DriverType) + ", " + PointerText(Software) + ", " + Hex(Flags) +
                     ", ";
  if (pFeatureLevels) {
    call += "[";
    // The levels are in hexadecimal to match how Direct3D encodes them: D3D_FEATURE_LEVEL_11_0
    // appears as 0xb000.
    for (UINT i = 0; i < FeatureLevels; ++i) call += (i ? ", " : "") + Hex(pFeatureLevels[i]);
    call += "]";
  } else {
    call += "null";
  }
  call += ", " + std::to_string(FeatureLevels) + ", " + std::to_string(SDKVersion) + ", ";
  if (d) {
    const DXGI_MODE_DESC& m = d->BufferDesc;
    call += Format("{{%u, %u, {%u, %u}, %d, %d, %d}, {%u, %u}, 0x%x, %u, ", m.Width, m.Height,
                   m.RefreshRate.Numerator, m.RefreshRate.Denominator, m.Format, m.ScanlineOrdering,
                   m.Scaling, d->SampleDesc.Count, d->SampleDesc.Quality, d->BufferUsage,
                   d->BufferCount) +
            PointerText(d->OutputWindow) +
            Format(", %d, %d, 0x%x}", d->Windowed, d->SwapEffect, d->Flags);
  } else {
    call += "null";
  }
  // Output pointers are logged by role rather than by address, so lines stay the same from run to
  // run. The leading std::string is needed because two string literals cannot be added.
  call += std::string(", ") + (ppSwapChain ? "swapchain" : "null") + ", " +
          (ppDevice ? "device" : "null") + ", " + (pFeatureLevel ? "level" : "null") + ", " +
          (ppImmediateContext ? "context" : "null") + ")";

  // Cleared before any check, so a caller never sees stale pointers after a failure and the label
  // code below can rely on null meaning "not created".
  if (ppSwapChain) *ppSwapChain = nullptr;
  if (ppDevice) *ppDevice = nullptr;
  if (ppImmediateContext) *ppImmediateContext = nullptr;

  HRESULT hr = S_OK;
  if (!TakeFailure("D3D11CreateDeviceAndSwapChain", &hr)) {
    // An empty or null list counts as unknown here and leads to E_INVALIDARG; no default list is
    // substituted.
    bool levelKnown = FeatureLevels > 0 && pFeatureLevels;
    // levelKnown is also the loop condition, so the first level outside 9_1 to 11_1 stops the loop
    // and a later valid one cannot turn the flag true again.
    for (UINT i = 0; levelKnown && i < FeatureLevels; ++i) {
      levelKnown =
          pFeatureLevels[i] >= D3D_FEATURE_LEVEL_9_1 && pFeatureLevels[i] <= D3D_FEATURE_LEVEL_11_1;
    }
    if (!levelKnown || SDKVersion != D3D11_SDK_VERSION || !d || !d->OutputWindow) {
      hr = E_INVALIDARG;
    } else {
      if (ppDevice) *ppDevice = new NullDevice();
      if (ppImmediateContext) *ppImmediateContext = new NullContext();
      if (ppSwapChain) *ppSwapChain = new NullSwapChain(*d);
      // Reports the first level in the program's list as the one obtained, as if the hardware
      // supported all of them. Reading entry 0 is allowed because levelKnown required a non-empty
      // list.
      if (pFeatureLevel) *pFeatureLevel = pFeatureLevels[0];
    }
  }
  std::string created;
  // Labels follow in a fixed order: swap chain, device, context. That differs from the order of
  // creation above, which does not matter for the numbers since each kind is counted separately.
  if (ppSwapChain && *ppSwapChain) created += " " + LabelOf(*ppSwapChain);
  if (ppDevice && *ppDevice) created += " " + LabelOf(*ppDevice);
  if (ppImmediateContext && *ppImmediateContext) created += " " + LabelOf(*ppImmediateContext);
  Record(call + " -> " + ResultText(hr) + created);
  return hr;
}

// Does not look at the shader source beyond its size and hash. The outcome depends on the entry
// point's script and on armed failures.
HRESULT WINAPI D3DCompile(LPCVOID pSrcData, SIZE_T SrcDataSize, LPCSTR pSourceName,
                          const D3D_SHADER_MACRO* pDefines, ID3DInclude* pInclude,
                          LPCSTR pEntrypoint, LPCSTR pTarget, UINT Flags1, UINT Flags2,
                          ID3DBlob** ppCode, ID3DBlob** ppErrorMsgs) {
  State& state = S();
  const std::string entry = pEntrypoint ? pEntrypoint : "";
  // A copy, so the override by an armed failure below affects this call only and the script stays
  // as the test set it. An entry point without a script keeps the defaults of CompileOutcome.
  CompileOutcome outcome;
  auto scripted = state.compileOutcomes.find(entry);
  if (scripted != state.compileOutcomes.end()) outcome = scripted->second;
  // Replaces only the result. Messages scripted for the entry point are still delivered, so an
  // armed failure can come with or without an error text.
  TakeFailure("D3DCompile", &outcome.result);

  if (ppCode) *ppCode = nullptr;
  if (ppErrorMsgs) *ppErrorMsgs = nullptr;
  // The code blob appears only on success. Its text names target and entry point, which lets the
  // later CreateVertexShader, CreatePixelShader and CreateInputLayout lines show which compilation
  // their code came from.
  if (SUCCEEDED(outcome.result) && ppCode) {
    const std::string code = std::string(pTarget ? pTarget : "") + ":" + entry;
    *ppCode = new NullBlob(std::vector<char>(code.begin(), code.end()));
  }
  // Independent of the result, so a successful compilation can return warnings, and a failed one
  // can leave the message pointer null, a case the program has to handle.
  if (!outcome.messages.empty() && ppErrorMsgs) {
    std::vector<char> text(outcome.messages.begin(), outcome.messages.end());
    // The terminator counts towards the blob's size: the message "bad" gives 4 bytes with it and 3
    // without. The shorter form shows whether a program respects GetBufferSize.
    if (outcome.zeroTerminated) text.push_back('\0');
    *ppErrorMsgs = new NullBlob(std::move(text));
  }
  std::string result = ResultText(outcome.result);
  if (ppCode && *ppCode) result += " code=" + LabelOf(*ppCode);
  if (ppErrorMsgs && *ppErrorMsgs) result += " errors=" + LabelOf(*ppErrorMsgs);
  // Recorded last because the line ends with the labels of the blobs created above. The source
  // goes in as length and hash, which keeps the line short and still reveals any change to the
  // text.
  Record("D3DCompile(" + std::to_string(SrcDataSize) +
         " bytes fnv=" + Hex(Fnv1a(pSrcData, SrcDataSize)) + ", " + Quote(pSourceName) + ", " +
         (pDefines ? "defines" : "null") + ", " + (pInclude ? "include" : "null") + ", " +
         Quote(pEntrypoint) + ", " + Quote(pTarget) + ", " + Hex(Flags1) + ", " + Hex(Flags2) +
         ", " + (ppCode ? "code" : "null") + ", " + (ppErrorMsgs ? "errors" : "null") + ") -> " +
         result);
  return outcome.result;
}
