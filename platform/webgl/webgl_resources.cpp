// The WebGL2 backend's resources: buffers (GL buffers with a CPU copy),
// textures (GL textures, depth renderbuffers, staging rows), views, shaders
// (the translated GLSL ES programs), and the updates of buffers and textures.
#include <cstring>
#include <utility>

#include "webgl_backend.h"

namespace brimora::d3d::webgl {

// Creates the Direct3D resources as GL objects and writes data into them. Buffers keep a CPU copy,
// the shadow, beside their GL buffer; a staging buffer has the shadow alone, and a staging texture
// has only its CPU rows. Texture data goes through Upload, which packs the rows and turns BGRA
// into RGBA by the format table here, so staging rows stay in Direct3D's byte order and GL
// textures in RGBA. The public entry points that call GL make the context current first; Bind and
// Upload rely on their callers for that.
GlFormat TextureGlFormat(DXGI_FORMAT f) {
  switch (f) {
    case DXGI_FORMAT_R8G8B8A8_UNORM: return {GL_RGBA8, GL_RGBA, GL_UNSIGNED_BYTE, false};
    case DXGI_FORMAT_R8G8B8A8_UNORM_SRGB: return {GL_SRGB8_ALPHA8, GL_RGBA, GL_UNSIGNED_BYTE, false};
    case DXGI_FORMAT_B8G8R8A8_UNORM: return {GL_RGBA8, GL_RGBA, GL_UNSIGNED_BYTE, true};
    case DXGI_FORMAT_B8G8R8A8_UNORM_SRGB: return {GL_SRGB8_ALPHA8, GL_RGBA, GL_UNSIGNED_BYTE, true};
    case DXGI_FORMAT_R32G32B32A32_FLOAT: return {GL_RGBA32F, GL_RGBA, GL_FLOAT, false};
    case DXGI_FORMAT_R32_FLOAT: return {GL_R32F, GL_RED, GL_FLOAT, false};
    case DXGI_FORMAT_R32_UINT: return {GL_R32UI, GL_RED_INTEGER, GL_UNSIGNED_INT, false};
    case DXGI_FORMAT_D32_FLOAT: return {GL_DEPTH_COMPONENT32F, GL_DEPTH_COMPONENT, GL_FLOAT, false};
    case DXGI_FORMAT_D24_UNORM_S8_UINT:
      return {GL_DEPTH24_STENCIL8, GL_DEPTH_STENCIL, GL_UNSIGNED_INT_24_8, false};
    // An unlisted format gives an empty entry, which CreateTexture recognises by internal == 0 and
    // refuses.
    default: return {};
  }
}

// Works in place on four-byte pixels: bytes 10 20 30 40 become 30 20 10 40. A second pass restores
// them, so the same function serves uploads and read-back.
void SwapRedBlue(uint8_t* rows, size_t pixels) {
  for (size_t i = 0; i < pixels; ++i) std::swap(rows[4 * i], rows[4 * i + 2]);
}

HRESULT WebglBackend::CreateBuffer(const D3D11_BUFFER_DESC& d, const void* initial,
                                   std::shared_ptr<GpuBuffer>* out) {
  context_->MakeCurrent();
  auto gpu = std::make_shared<GlBuffer>();
  gpu->context = context_;
  // The shadow starts as zeros, so a buffer made without initial data has defined contents on both
  // the CPU and the GL side.
  gpu->shadow.assign(d.ByteWidth, 0);
  if (initial != nullptr) std::memcpy(gpu->shadow.data(), initial, d.ByteWidth);
  // A staging buffer gets no GL name; UpdateBuffer takes name 0 as the sign to stop after the
  // shadow.
  if (d.Usage != D3D11_USAGE_STAGING) {
    // WebGL ties a buffer to index data or to everything else for life.
    gpu->target = (d.BindFlags & D3D11_BIND_INDEX_BUFFER) ? GL_ELEMENT_ARRAY_BUFFER
                  : (d.BindFlags & D3D11_BIND_CONSTANT_BUFFER) ? GL_UNIFORM_BUFFER
                                                                : GL_ARRAY_BUFFER;
    glGenBuffers(1, &gpu->name);
    if (gpu->name == 0) return E_OUTOFMEMORY;
    Bind(*gpu);
    glBufferData(gpu->target, d.ByteWidth, gpu->shadow.data(),
                 d.Usage == D3D11_USAGE_IMMUTABLE ? GL_STATIC_DRAW : GL_DYNAMIC_DRAW);
    Unbind(*gpu);
  }
  *out = std::move(gpu);
  return S_OK;
}

HRESULT WebglBackend::CreateTexture(const D3D11_TEXTURE2D_DESC& desc, const D3D11_SUBRESOURCE_DATA* initial,
                                    std::shared_ptr<GpuTexture>* out) {
  context_->MakeCurrent();
  auto gpu = std::make_shared<GlTexture>();
  gpu->context = context_;
  gpu->format = TextureGlFormat(desc.Format);
  gpu->dxgi = desc.Format;
  gpu->width = desc.Width;
  gpu->height = desc.Height;
  // Refused before any GL object exists, so there is nothing to release.
  if (gpu->format.internal == 0) return E_INVALIDARG;
  const uint32_t bpp = TextureBytesPerPixel(desc.Format);
  if (desc.Usage == D3D11_USAGE_STAGING) {
    // Staging rows are packed without padding, whatever pitch the caller's data has. With 3 pixels
    // of 4 bytes and SysMemPitch 16, row 1 is read at byte 16 and stored at byte 12.
    gpu->staging.assign(size_t(desc.Width) * desc.Height * bpp, 0);
    if (initial != nullptr && initial->pSysMem != nullptr) {
      for (uint32_t y = 0; y < desc.Height; ++y) {
        std::memcpy(gpu->staging.data() + size_t(y) * desc.Width * bpp,
                    static_cast<const uint8_t*>(initial->pSysMem) + size_t(y) * initial->SysMemPitch,
                    size_t(desc.Width) * bpp);
      }
    }
    *out = std::move(gpu);
    return S_OK;
  }
  if (IsDepthFormat(desc.Format)) {
    glGenRenderbuffers(1, &gpu->renderbuffer);
    glBindRenderbuffer(GL_RENDERBUFFER, gpu->renderbuffer);
    glRenderbufferStorage(GL_RENDERBUFFER, gpu->format.internal, GLsizei(desc.Width), GLsizei(desc.Height));
    glBindRenderbuffer(GL_RENDERBUFFER, 0);
  } else {
    // Only the float formats are checked: WebGL2 can render to the other colour formats of the
    // table, R32_UINT included, without an extension.
    if ((desc.BindFlags & D3D11_BIND_RENDER_TARGET) &&
        (desc.Format == DXGI_FORMAT_R32_FLOAT || desc.Format == DXGI_FORMAT_R32G32B32A32_FLOAT) &&
        !floatTargets_) {
      return E_INVALIDARG;  // float colour targets need EXT_color_buffer_float
    }
    glGenTextures(1, &gpu->texture);
    glBindTexture(GL_TEXTURE_2D, gpu->texture);
    glTexStorage2D(GL_TEXTURE_2D, 1, gpu->format.internal, GLsizei(desc.Width), GLsizei(desc.Height));
    // The default minification filter expects mipmaps, and integer textures are complete only with
    // nearest filtering, so both filters are set to nearest.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    // WebGL hands out new textures cleared to zero, as Direct3D does.
    glBindTexture(GL_TEXTURE_2D, 0);
  }
  // The storage calls return nothing, so a failed allocation shows only in GL's error flag; it is
  // read before data is uploaded.
  if (glGetError() == GL_OUT_OF_MEMORY) return E_OUTOFMEMORY;
  if (initial != nullptr && initial->pSysMem != nullptr) {
    Upload(*gpu, 0, 0, desc.Width, desc.Height, initial->pSysMem, initial->SysMemPitch);
  }
  *out = std::move(gpu);
  return S_OK;
}

HRESULT WebglBackend::CreateView(const TextureData& texture, std::shared_ptr<GpuView>* out) {
  // A staging texture has neither GL name, so no view can be made of it.
  if (Gl(texture).texture == 0 && Gl(texture).renderbuffer == 0) return E_INVALIDARG;
  *out = std::make_shared<GlView>();
  return S_OK;
}

HRESULT WebglBackend::CreateShader(const ShaderCode& code, std::shared_ptr<GpuShader>* out) {
  context_->MakeCurrent();
  // The copy into a string adds the terminating zero that glShaderSource needs when it is given no
  // lengths.
  std::string text(code.program.begin(), code.program.end());
  // Searching backwards from position 0 can match only at the very start, where GLSL ES requires
  // the version line.
  if (text.rfind("#version 300 es", 0) != 0) return E_INVALIDARG;
  GLuint shader = glCreateShader(code.stage == ShaderStage::Vertex ? GL_VERTEX_SHADER : GL_FRAGMENT_SHADER);
  if (shader == 0) return E_OUTOFMEMORY;
  const char* src = text.c_str();
  glShaderSource(shader, 1, &src, nullptr);
  glCompileShader(shader);
  GLint ok = GL_FALSE;
  glGetShaderiv(shader, GL_COMPILE_STATUS, &ok);
  if (ok != GL_TRUE) {
    char log[1024] = {};
    glGetShaderInfoLog(shader, sizeof(log), nullptr, log);
    BackendLog(std::string("WebGL2: the translated program does not compile: ") + log);
    glDeleteShader(shader);
    return E_INVALIDARG;
  }
  auto gpu = std::make_shared<GlShader>();
  gpu->context = context_;
  gpu->shader = shader;
  *out = std::move(gpu);
  return S_OK;
}

// Writes the shadow and the GL buffer together, so that MapBuffer and CopyBuffer can read the
// shadow without asking GL. The caller must keep offset + size within the buffer, as nothing is
// checked here.
void WebglBackend::UpdateBuffer(const BufferData& buffer, uint32_t offset, uint32_t size, const void* src) {
  context_->MakeCurrent();
  GlBuffer& b = Gl(buffer);
  std::memcpy(b.shadow.data() + offset, src, size);
  if (b.name == 0) return;
  Bind(b);
  glBufferSubData(b.target, offset, size, src);
  Unbind(b);
}

void WebglBackend::UpdateTexture(const TextureData& texture, uint32_t x, uint32_t y, uint32_t width,
                                 uint32_t height, const void* src, UINT rowPitch) {
  context_->MakeCurrent();
  GlTexture& t = Gl(texture);
  if (t.texture != 0) Upload(t, x, y, width, height, src, rowPitch);
}

// Copies from the source's shadow, not its GL buffer, which also works between index and other
// buffers, where WebGL allows no direct copy. The source must hold at least the destination's
// ByteWidth.
void WebglBackend::CopyBuffer(const BufferData& dst, const BufferData& src) {
  const GlBuffer& s = Gl(src);
  UpdateBuffer(dst, 0, dst.desc.ByteWidth, s.shadow.data());
}

void WebglBackend::Bind(const GlBuffer& b) {
  // The index buffer binding belongs to the bound vertex array. Without this, an update would
  // replace the index buffer of whichever array was in use; drawing code must bind its own array
  // again afterwards.
  if (b.target == GL_ELEMENT_ARRAY_BUFFER) glBindVertexArray(0);
  glBindBuffer(b.target, b.name);
}

void WebglBackend::Upload(GlTexture& t, uint32_t x, uint32_t y, uint32_t width, uint32_t height,
                          const void* src, UINT rowPitch) {
  const uint32_t bpp = TextureBytesPerPixel(t.dxgi);
  // The rows are gathered into a packed copy, which leaves the caller's const data untouched by
  // the swap and lets GL read them without a row length.
  std::vector<uint8_t> rows(size_t(width) * height * bpp);
  for (uint32_t r = 0; r < height; ++r) {
    std::memcpy(rows.data() + size_t(r) * width * bpp, static_cast<const uint8_t*>(src) + size_t(r) * rowPitch,
                size_t(width) * bpp);
  }
  if (t.format.swapRedBlue) SwapRedBlue(rows.data(), size_t(width) * height);
  glBindTexture(GL_TEXTURE_2D, t.texture);
  glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  glTexSubImage2D(GL_TEXTURE_2D, 0, GLint(x), GLint(y), GLsizei(width), GLsizei(height), t.format.format,
                  t.format.type, rows.data());
  glBindTexture(GL_TEXTURE_2D, 0);
}

}  // namespace brimora::d3d::webgl
