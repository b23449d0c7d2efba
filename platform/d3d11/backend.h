// The drawing backend under the shared Direct3D 11 / DXGI front.
//
// The front (this folder) owns everything the program can observe through
// the interfaces: COM shapes and reference counts, the checks on every
// description and their failure codes, feature levels, input-layout matching
// by semantic, the immediate context's bound state and the DXGI objects. A
// backend only draws: it makes GPU objects for descriptions the front has
// already accepted, executes the context's calls in the order they are made
// and shows the back buffer. Each backend library (Vulkan, WebGL2) defines
// the free functions at the end of this header and a Backend subclass.
// Windows, their drawable sizes and surfaces and the displays come from the
// window-system room (platform/wsi, window_system.h), which the front and the
// backends call alike.
#ifndef BRIMORA_PLATFORM_D3D11_BACKEND_H
#define BRIMORA_PLATFORM_D3D11_BACKEND_H

#include <d3d11.h>
#include <dxgi.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "shader_code.h"

namespace brimora::d3d {

// Unique for the process; identifies objects in backend cache keys.
uint64_t NextObjectId();

// What a backend makes; the front keeps them and hands them back.
class GpuBuffer {
 public:
  virtual ~GpuBuffer() = default;
};
class GpuTexture {
 public:
  virtual ~GpuTexture() = default;
};
class GpuView {
 public:
  virtual ~GpuView() = default;
};
class GpuShader {
 public:
  virtual ~GpuShader() = default;
};

struct BufferData {
  uint64_t id = NextObjectId();
  D3D11_BUFFER_DESC desc{};
  std::shared_ptr<GpuBuffer> gpu;
};

struct TextureData {
  uint64_t id = NextObjectId();
  D3D11_TEXTURE2D_DESC desc{};  // MipLevels is always 1
  std::shared_ptr<GpuTexture> gpu;
};

struct ViewData {
  uint64_t id = NextObjectId();
  std::shared_ptr<TextureData> texture;
  std::shared_ptr<GpuView> gpu;
};

struct ShaderData {
  uint64_t id = NextObjectId();
  ShaderCode code;  // without the program itself, which the backend keeps
  std::shared_ptr<GpuShader> gpu;
};

struct InputElement {
  std::string semantic;  // upper case
  uint32_t semanticIndex = 0;
  DXGI_FORMAT format = DXGI_FORMAT_UNKNOWN;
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

// Formats as the front understands them.
// The texture formats the layer takes (colour and depth).
bool IsTextureFormat(DXGI_FORMAT format);
bool IsDepthFormat(DXGI_FORMAT format);
uint32_t TextureBytesPerPixel(DXGI_FORMAT format);
// Byte size of a vertex attribute format; 0 for formats the layer does not take.
uint32_t VertexFormatBytes(DXGI_FORMAT format);

// One vertex program input, matched to its layout element.
struct VertexAttribute {
  uint32_t location = 0;
  uint32_t slot = 0;
  DXGI_FORMAT format = DXGI_FORMAT_UNKNOWN;
  uint32_t offset = 0;
  uint32_t components = 0;  // of the program's input
};

struct VertexStream {
  uint32_t slot = 0;
  std::shared_ptr<BufferData> buffer;  // never null in a DrawCall
  uint32_t stride = 0;
  uint32_t offset = 0;
  bool perInstance = false;
};

// The buffer a program's constant block reads: the one bound to the block's
// register in the block's stage, or null (the block then reads zeros).
struct ConstantBinding {
  ShaderStage stage = ShaderStage::Vertex;
  const ShaderBlock* block = nullptr;
  std::shared_ptr<BufferData> buffer;
};

// One DrawIndexed, with everything resolved and checked by the front: a
// vertex program, an input layout feeding each of its inputs from a bound
// buffer, an index buffer, at least one target, a viewport of positive width
// and non-zero height, a known topology. Default states are filled in.
struct DrawCall {
  std::shared_ptr<ShaderData> vs, ps;  // ps may be null (depth only)
  std::shared_ptr<InputLayoutData> layout;
  std::vector<VertexAttribute> attributes;
  std::vector<VertexStream> streams;  // only the slots the attributes read
  std::shared_ptr<BufferData> indexBuffer;
  DXGI_FORMAT indexFormat = DXGI_FORMAT_R16_UINT;
  UINT indexOffset = 0;
  D3D11_PRIMITIVE_TOPOLOGY topology = D3D11_PRIMITIVE_TOPOLOGY_TRIANGLELIST;
  D3D11_RASTERIZER_DESC raster{};
  D3D11_DEPTH_STENCIL_DESC depthStencil{};
  UINT stencilRef = 0;
  D3D11_VIEWPORT viewport{};
  std::shared_ptr<ViewData> color, depth;  // at least one
  std::vector<ConstantBinding> constants;  // vertex blocks, then pixel blocks
  UINT indexCount = 0;
  UINT startIndex = 0;
  INT baseVertex = 0;
};

// Shows a swap chain's back buffer in its window.
class Presenter {
 public:
  virtual ~Presenter() = default;
  // S_OK, DXGI_STATUS_OCCLUDED (drawn, nothing shown), DXGI_ERROR_DEVICE_REMOVED
  // or another failure.
  virtual HRESULT Present(const TextureData& backBuffer) = 0;
};

// One device's drawing. Calls arrive in the immediate context's call order
// and must take effect in that order (each draw sees exactly the updates,
// clears and copies made before it).
class Backend {
 public:
  virtual ~Backend() = default;

  // Descriptions reaching these were accepted by the front. A backend
  // answers E_INVALIDARG for what it cannot make (a format, a bind flag),
  // E_OUTOFMEMORY when the GPU refuses.
  virtual HRESULT CreateBuffer(const D3D11_BUFFER_DESC& desc, const void* initial,
                               std::shared_ptr<GpuBuffer>* out) = 0;
  virtual HRESULT CreateTexture(const D3D11_TEXTURE2D_DESC& desc, const D3D11_SUBRESOURCE_DATA* initial,
                                std::shared_ptr<GpuTexture>* out) = 0;
  // A view of the whole texture in its own format (render target or depth).
  virtual HRESULT CreateView(const TextureData& texture, std::shared_ptr<GpuView>* out) = 0;
  // `code` is a parsed container whose program the backend validates.
  virtual HRESULT CreateShader(const ShaderCode& code, std::shared_ptr<GpuShader>* out) = 0;

  // A range of a default-usage buffer; the front checked the range.
  virtual void UpdateBuffer(const BufferData& buffer, uint32_t offset, uint32_t size, const void* src) = 0;
  // A rectangle of a default-usage colour texture, rows `rowPitch` apart.
  virtual void UpdateTexture(const TextureData& texture, uint32_t x, uint32_t y, uint32_t width,
                             uint32_t height, const void* src, UINT rowPitch) = 0;
  virtual void ClearColor(const ViewData& view, const FLOAT rgba[4]) = 0;
  // `flags` holds D3D11_CLEAR_DEPTH and/or D3D11_CLEAR_STENCIL; depth is 0..1.
  virtual void ClearDepthStencil(const ViewData& view, UINT flags, FLOAT depth, UINT8 stencil) = 0;
  virtual void DrawIndexed(const DrawCall& draw) = 0;
  // Equal sizes, checked by the front.
  virtual void CopyBuffer(const BufferData& dst, const BufferData& src) = 0;
  // Equal size and format, checked by the front; either may be staging.
  virtual void CopyTexture(const TextureData& dst, const TextureData& src) = 0;
  // Waits for all work so far and gives the CPU copy of a staging resource
  // (textures: rows of width x bytes per pixel, top row first).
  virtual HRESULT MapBuffer(const BufferData& buffer, uint8_t** data) = 0;
  virtual HRESULT MapTexture(const TextureData& texture, uint8_t** data) = 0;
  // Hands everything so far to the GPU (Flush, Present without a window).
  virtual void Flush() = 0;
  // The device was lost (DXGI_ERROR_DEVICE_REMOVED from then on).
  virtual bool Lost() const { return false; }

  // A presenter for `window` (non-null, a live window: wsi::DrawableSize
  // knows it).
  virtual HRESULT CreatePresenter(HWND window, std::unique_ptr<Presenter>* out) = 0;
};

// --- Defined by each backend library ------------------------------------------

// A new device's backend; null (with a reason in *error) when there is no
// GPU device to draw with. `window` is the swap chain's output window the
// device is made for (null for none), for backends whose device belongs to
// one window.
std::shared_ptr<Backend> CreateBackend(HWND window, std::string* error);
// Whether CreateBackend can succeed (DXGI's one adapter exists).
bool AdapterAvailable();
// Writes a diagnostic line (stderr, the browser console, ...).
void BackendLog(const std::string& text);

}  // namespace brimora::d3d

#endif
