// The WebGL2 drawing backend of the Direct3D 11 / DXGI front (Emscripten,
// html5.h, GLES3).
//
// Direct3D conventions on GL:
//   - Every target is stored top row first: the translated vertex programs
//     flip clip-space y, so GL's window y counts rows from the top as
//     Direct3D's does, gl_FragCoord equals SV_POSITION (pixel centres at +0.5
//     from the top-left), the viewport's TopLeftY is GL's y, and glReadPixels
//     gives rows in Direct3D's read-back order. The flip reverses winding,
//     so Direct3D's clockwise front is GL's counter-clockwise. Present flips
//     once more when it copies the back buffer to the canvas.
//   - Depth 0..1: the vertex programs map z from 0..w to GL's -w..w, and the
//     viewport's depth range is glDepthRangef(MinDepth, MaxDepth).
//   - Constant buffers are uniform buffers: each program's blocks are bound
//     by their GLSL names (glUniformBlockBinding) to binding points given in
//     the order of the draw's blocks; unbound registers read a zero buffer.
//   - Input layouts feed the locations the translation reflected for each
//     semantic; base vertices move the attribute offsets (WebGL2 has no
//     base-vertex draw).
// WebGL2 has no depth clamp, wireframe fill or BGRA vertex formats:
// DepthClipEnable = FALSE still clips, WIREFRAME fills, B8G8R8A8 vertex data
// reads as RGBA.
#include <GLES3/gl3.h>
#include <emscripten/emscripten.h>
#include <emscripten/html5.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <utility>
#include <vector>

#include "backend.h"
#include "canvas_surface.h"
#include "platform_log.h"
#include "webgl_test_hooks.h"

namespace brimora::d3d {
namespace {

// The canvas of devices made without an output window: a hidden one of our
// own, so that offscreen drawing never touches the page's canvas.
EM_JS(void, BrimoraWebglEnsureOffscreenCanvas, (), {
  if (!document.getElementById('brimora-offscreen-canvas')) {
    var c = document.createElement('canvas');
    c.id = 'brimora-offscreen-canvas';
    c.width = 1;
    c.height = 1;
    c.style.display = 'none';
    document.body.appendChild(c);
  }
});

constexpr const char* kOffscreenCanvas = "#brimora-offscreen-canvas";

// The GL context of a device, made current before each use (several
// devices may exist at once).
class Context {
 public:
  explicit Context(EMSCRIPTEN_WEBGL_CONTEXT_HANDLE handle) : handle_(handle) {}
  ~Context() {
    if (emscripten_webgl_get_current_context() == handle_) emscripten_webgl_make_context_current(0);
    emscripten_webgl_destroy_context(handle_);
  }
  Context(const Context&) = delete;
  Context& operator=(const Context&) = delete;
  void MakeCurrent() const {
    if (emscripten_webgl_get_current_context() != handle_) emscripten_webgl_make_context_current(handle_);
  }
  EMSCRIPTEN_WEBGL_CONTEXT_HANDLE handle() const { return handle_; }

 private:
  EMSCRIPTEN_WEBGL_CONTEXT_HANDLE handle_;
};

struct GlBuffer final : GpuBuffer {
  std::shared_ptr<Context> context;
  GLuint name = 0;      // 0 for staging buffers, which live on the CPU only
  GLenum target = GL_ARRAY_BUFFER;
  // Every buffer keeps a CPU copy: the GPU never writes buffers here, so the
  // copy is exact; staging reads and buffer copies come from it (WebGL
  // forbids copying between index and other buffers).
  std::vector<uint8_t> shadow;
  ~GlBuffer() override {
    if (name != 0) {
      context->MakeCurrent();
      glDeleteBuffers(1, &name);
    }
  }
};

struct GlFormat {
  GLenum internal = 0, format = 0, type = 0;
  bool swapRedBlue = false;  // BGRA data stored as RGBA
};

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
    default: return {};
  }
}

// A colour texture, a depth renderbuffer, or (staging) CPU rows.
struct GlTexture final : GpuTexture {
  std::shared_ptr<Context> context;
  GLuint texture = 0;
  GLuint renderbuffer = 0;
  std::vector<uint8_t> staging;  // rows top first, width x bytes per pixel
  GlFormat format;
  DXGI_FORMAT dxgi = DXGI_FORMAT_UNKNOWN;
  uint32_t width = 0, height = 0;
  ~GlTexture() override {
    if (texture == 0 && renderbuffer == 0) return;
    context->MakeCurrent();
    if (texture != 0) glDeleteTextures(1, &texture);
    if (renderbuffer != 0) glDeleteRenderbuffers(1, &renderbuffer);
  }
};

// A view is the whole texture (the front's ViewData holds it).
struct GlView final : GpuView {};

struct GlShader final : GpuShader {
  std::shared_ptr<Context> context;
  GLuint shader = 0;
  ~GlShader() override {
    context->MakeCurrent();
    glDeleteShader(shader);
  }
};

GlBuffer& Gl(const BufferData& b) { return static_cast<GlBuffer&>(*b.gpu); }
GlTexture& Gl(const TextureData& t) { return static_cast<GlTexture&>(*t.gpu); }
GlTexture& Gl(const ViewData& v) { return Gl(*v.texture); }
GLuint Gl(const ShaderData& s) { return static_cast<GlShader&>(*s.gpu).shader; }

GLenum CompareFunc(D3D11_COMPARISON_FUNC f) {
  switch (f) {
    case D3D11_COMPARISON_NEVER: return GL_NEVER;
    case D3D11_COMPARISON_LESS: return GL_LESS;
    case D3D11_COMPARISON_EQUAL: return GL_EQUAL;
    case D3D11_COMPARISON_LESS_EQUAL: return GL_LEQUAL;
    case D3D11_COMPARISON_GREATER: return GL_GREATER;
    case D3D11_COMPARISON_NOT_EQUAL: return GL_NOTEQUAL;
    case D3D11_COMPARISON_GREATER_EQUAL: return GL_GEQUAL;
    default: return GL_ALWAYS;
  }
}

GLenum StencilOp(D3D11_STENCIL_OP op) {
  switch (op) {
    case D3D11_STENCIL_OP_ZERO: return GL_ZERO;
    case D3D11_STENCIL_OP_REPLACE: return GL_REPLACE;
    case D3D11_STENCIL_OP_INCR_SAT: return GL_INCR;
    case D3D11_STENCIL_OP_DECR_SAT: return GL_DECR;
    case D3D11_STENCIL_OP_INVERT: return GL_INVERT;
    case D3D11_STENCIL_OP_INCR: return GL_INCR_WRAP;
    case D3D11_STENCIL_OP_DECR: return GL_DECR_WRAP;
    default: return GL_KEEP;
  }
}

// Attribute layout of a vertex format: components, type, normalised, integer.
struct AttribFormat {
  GLint size = 0;
  GLenum type = GL_FLOAT;
  GLboolean normalized = GL_FALSE;
  bool integer = false;
};

AttribFormat VertexFormat(DXGI_FORMAT f) {
  switch (f) {
    case DXGI_FORMAT_R32G32B32A32_FLOAT: return {4, GL_FLOAT, GL_FALSE, false};
    case DXGI_FORMAT_R32G32B32_FLOAT: return {3, GL_FLOAT, GL_FALSE, false};
    case DXGI_FORMAT_R32G32_FLOAT: return {2, GL_FLOAT, GL_FALSE, false};
    case DXGI_FORMAT_R32_FLOAT: return {1, GL_FLOAT, GL_FALSE, false};
    case DXGI_FORMAT_R32_UINT: return {1, GL_UNSIGNED_INT, GL_FALSE, true};
    case DXGI_FORMAT_R8G8B8A8_UNORM:
    case DXGI_FORMAT_B8G8R8A8_UNORM: return {4, GL_UNSIGNED_BYTE, GL_TRUE, false};
    default: return {};
  }
}

void SwapRedBlue(uint8_t* rows, size_t pixels) {
  for (size_t i = 0; i < pixels; ++i) std::swap(rows[4 * i], rows[4 * i + 2]);
}

// A fragment program for draws without a pixel shader (depth only).
constexpr const char* kEmptyFragment = "#version 300 es\nvoid main() {}\n";

class WebglBackend;

class CanvasPresenter final : public Presenter {
 public:
  explicit CanvasPresenter(WebglBackend* backend) : backend_(backend) {}
  HRESULT Present(const TextureData& backBuffer) override;

 private:
  WebglBackend* backend_;
};

class WebglBackend final : public Backend {
 public:
  WebglBackend(std::shared_ptr<Context> context, std::string canvas)
      : context_(std::move(context)), canvas_(std::move(canvas)) {
    context_->MakeCurrent();
    glGenFramebuffers(1, &drawFbo_);
    glGenFramebuffers(1, &readFbo_);
    glGenVertexArrays(1, &vao_);
    glGenBuffers(1, &zeroBuffer_);
    glBindBuffer(GL_UNIFORM_BUFFER, zeroBuffer_);
    std::vector<uint8_t> zeros(65536, 0);
    glBufferData(GL_UNIFORM_BUFFER, GLsizeiptr(zeros.size()), zeros.data(), GL_STATIC_DRAW);
    glBindBuffer(GL_UNIFORM_BUFFER, 0);
  }

  ~WebglBackend() override {
    context_->MakeCurrent();
    for (auto& [key, program] : programs_) glDeleteProgram(program.name);
    if (emptyFragment_ != 0) glDeleteShader(emptyFragment_);
    glDeleteFramebuffers(1, &drawFbo_);
    glDeleteFramebuffers(1, &readFbo_);
    glDeleteVertexArrays(1, &vao_);
    glDeleteBuffers(1, &zeroBuffer_);
  }

  const std::string& canvas() const { return canvas_; }

  HRESULT CreateBuffer(const D3D11_BUFFER_DESC& d, const void* initial,
                       std::shared_ptr<GpuBuffer>* out) override {
    context_->MakeCurrent();
    auto gpu = std::make_shared<GlBuffer>();
    gpu->context = context_;
    gpu->shadow.assign(d.ByteWidth, 0);
    if (initial != nullptr) std::memcpy(gpu->shadow.data(), initial, d.ByteWidth);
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

  HRESULT CreateTexture(const D3D11_TEXTURE2D_DESC& desc, const D3D11_SUBRESOURCE_DATA* initial,
                        std::shared_ptr<GpuTexture>* out) override {
    context_->MakeCurrent();
    auto gpu = std::make_shared<GlTexture>();
    gpu->context = context_;
    gpu->format = TextureGlFormat(desc.Format);
    gpu->dxgi = desc.Format;
    gpu->width = desc.Width;
    gpu->height = desc.Height;
    if (gpu->format.internal == 0) return E_INVALIDARG;
    const uint32_t bpp = TextureBytesPerPixel(desc.Format);
    if (desc.Usage == D3D11_USAGE_STAGING) {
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
      if ((desc.BindFlags & D3D11_BIND_RENDER_TARGET) &&
          (desc.Format == DXGI_FORMAT_R32_FLOAT || desc.Format == DXGI_FORMAT_R32G32B32A32_FLOAT) &&
          !floatTargets_) {
        return E_INVALIDARG;  // float colour targets need EXT_color_buffer_float
      }
      glGenTextures(1, &gpu->texture);
      glBindTexture(GL_TEXTURE_2D, gpu->texture);
      glTexStorage2D(GL_TEXTURE_2D, 1, gpu->format.internal, GLsizei(desc.Width), GLsizei(desc.Height));
      glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
      glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
      // WebGL hands out new textures cleared to zero, as Direct3D does.
      glBindTexture(GL_TEXTURE_2D, 0);
    }
    if (glGetError() == GL_OUT_OF_MEMORY) return E_OUTOFMEMORY;
    if (initial != nullptr && initial->pSysMem != nullptr) {
      Upload(*gpu, 0, 0, desc.Width, desc.Height, initial->pSysMem, initial->SysMemPitch);
    }
    *out = std::move(gpu);
    return S_OK;
  }

  HRESULT CreateView(const TextureData& texture, std::shared_ptr<GpuView>* out) override {
    if (Gl(texture).texture == 0 && Gl(texture).renderbuffer == 0) return E_INVALIDARG;
    *out = std::make_shared<GlView>();
    return S_OK;
  }

  HRESULT CreateShader(const ShaderCode& code, std::shared_ptr<GpuShader>* out) override {
    context_->MakeCurrent();
    std::string text(code.program.begin(), code.program.end());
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

  void UpdateBuffer(const BufferData& buffer, uint32_t offset, uint32_t size, const void* src) override {
    context_->MakeCurrent();
    GlBuffer& b = Gl(buffer);
    std::memcpy(b.shadow.data() + offset, src, size);
    if (b.name == 0) return;
    Bind(b);
    glBufferSubData(b.target, offset, size, src);
    Unbind(b);
  }

  void UpdateTexture(const TextureData& texture, uint32_t x, uint32_t y, uint32_t width, uint32_t height,
                     const void* src, UINT rowPitch) override {
    context_->MakeCurrent();
    GlTexture& t = Gl(texture);
    if (t.texture != 0) Upload(t, x, y, width, height, src, rowPitch);
  }

  void ClearColor(const ViewData& view, const FLOAT rgba[4]) override {
    context_->MakeCurrent();
    GlTexture& t = Gl(view);
    AttachDraw(&t, nullptr);
    glDisable(GL_SCISSOR_TEST);
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    if (t.dxgi == DXGI_FORMAT_R32_UINT) {
      GLuint v[4];
      for (int i = 0; i < 4; ++i) v[i] = static_cast<GLuint>(std::max(rgba[i], 0.0f));
      glClearBufferuiv(GL_COLOR, 0, v);
    } else {
      // BGRA textures hold their channels as RGBA: the colour goes in as given.
      GLfloat v[4] = {rgba[0], rgba[1], rgba[2], rgba[3]};
      glClearBufferfv(GL_COLOR, 0, v);
    }
  }

  void ClearDepthStencil(const ViewData& view, UINT flags, FLOAT depth, UINT8 stencil) override {
    context_->MakeCurrent();
    GlTexture& t = Gl(view);
    AttachDraw(nullptr, &t);
    glDisable(GL_SCISSOR_TEST);
    glDepthMask(GL_TRUE);
    glStencilMask(0xff);
    const bool hasStencil = t.dxgi == DXGI_FORMAT_D24_UNORM_S8_UINT;
    if ((flags & D3D11_CLEAR_DEPTH) && (flags & D3D11_CLEAR_STENCIL) && hasStencil) {
      glClearBufferfi(GL_DEPTH_STENCIL, 0, depth, stencil);
    } else if (flags & D3D11_CLEAR_DEPTH) {
      glClearBufferfv(GL_DEPTH, 0, &depth);
    } else if (hasStencil) {
      GLint s = stencil;
      glClearBufferiv(GL_STENCIL, 0, &s);
    }
  }

  void CopyBuffer(const BufferData& dst, const BufferData& src) override {
    const GlBuffer& s = Gl(src);
    UpdateBuffer(dst, 0, dst.desc.ByteWidth, s.shadow.data());
  }

  void CopyTexture(const TextureData& dstData, const TextureData& srcData) override {
    context_->MakeCurrent();
    GlTexture& dst = Gl(dstData);
    GlTexture& src = Gl(srcData);
    const uint32_t bpp = TextureBytesPerPixel(dstData.desc.Format);
    if (!dst.staging.empty() && !src.staging.empty()) {
      dst.staging = src.staging;
    } else if (!dst.staging.empty()) {
      ReadPixels(src, dst.staging.data());
    } else if (!src.staging.empty()) {
      Upload(dst, 0, 0, dst.width, dst.height, src.staging.data(), dst.width * bpp);
    } else {
      const bool depth = src.renderbuffer != 0;
      AttachRead(src);
      if (depth) {
        AttachDraw(nullptr, &dst);
      } else {
        AttachDraw(&dst, nullptr);
      }
      glDisable(GL_SCISSOR_TEST);
      GLbitfield mask = depth ? GL_DEPTH_BUFFER_BIT : GL_COLOR_BUFFER_BIT;
      if (depth && src.dxgi == DXGI_FORMAT_D24_UNORM_S8_UINT) mask |= GL_STENCIL_BUFFER_BIT;
      glBlitFramebuffer(0, 0, GLint(src.width), GLint(src.height), 0, 0, GLint(dst.width),
                        GLint(dst.height), mask, GL_NEAREST);
    }
  }

  HRESULT MapBuffer(const BufferData& buffer, uint8_t** data) override {
    *data = Gl(buffer).shadow.data();
    return S_OK;
  }

  HRESULT MapTexture(const TextureData& texture, uint8_t** data) override {
    GlTexture& t = Gl(texture);
    if (t.staging.empty()) return E_INVALIDARG;
    *data = t.staging.data();
    return S_OK;
  }

  void Flush() override {
    context_->MakeCurrent();
    glFlush();
  }

  bool Lost() const override { return emscripten_is_webgl_context_lost(context_->handle()); }

  HRESULT CreatePresenter(HWND window, std::unique_ptr<Presenter>* out) override {
    const char* canvas = wsi::CanvasSelector(wsi::NativeHandleOf(window));
    // The device was made for this window's canvas (CreateBackend).
    if (canvas == nullptr || canvas_ != canvas) return DXGI_ERROR_INVALID_CALL;
    *out = std::make_unique<CanvasPresenter>(this);
    return S_OK;
  }

  void DrawIndexed(const DrawCall& d) override;

  // Copies the back buffer to the canvas, flipped to the canvas' bottom-up
  // rows and stretched to its size.
  void Blit(const TextureData& backBuffer) {
    context_->MakeCurrent();
    GlTexture& t = Gl(backBuffer);
    int w = 0, h = 0;
    emscripten_get_canvas_element_size(canvas_.c_str(), &w, &h);
    AttachRead(t);
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
    glDisable(GL_SCISSOR_TEST);
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    const bool sameSize = w == GLint(t.width) && h == GLint(t.height);
    glBlitFramebuffer(0, 0, GLint(t.width), GLint(t.height), 0, h, w, 0, GL_COLOR_BUFFER_BIT,
                      sameSize ? GL_NEAREST : GL_LINEAR);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
  }

  void EnableFloatTargets(bool on) { floatTargets_ = on; }

 private:
  struct Program {
    GLuint name = 0;
    std::vector<GLuint> blockBindings;  // per DrawCall::constants entry
  };

  void Bind(const GlBuffer& b) {
    if (b.target == GL_ELEMENT_ARRAY_BUFFER) glBindVertexArray(0);
    glBindBuffer(b.target, b.name);
  }
  void Unbind(const GlBuffer& b) { glBindBuffer(b.target, 0); }

  void Upload(GlTexture& t, uint32_t x, uint32_t y, uint32_t width, uint32_t height, const void* src,
              UINT rowPitch) {
    const uint32_t bpp = TextureBytesPerPixel(t.dxgi);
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

  // Reads a colour texture into rows top first (its storage order).
  void ReadPixels(GlTexture& t, uint8_t* out) {
    AttachRead(t);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    const size_t pixels = size_t(t.width) * t.height;
    if (t.dxgi == DXGI_FORMAT_R32_UINT || t.dxgi == DXGI_FORMAT_R32_FLOAT) {
      // Single channels are read as the four-channel form WebGL guarantees.
      std::vector<uint32_t> rgba(pixels * 4);
      glReadPixels(0, 0, GLsizei(t.width), GLsizei(t.height),
                   t.dxgi == DXGI_FORMAT_R32_UINT ? GL_RGBA_INTEGER : GL_RGBA,
                   t.dxgi == DXGI_FORMAT_R32_UINT ? GL_UNSIGNED_INT : GL_FLOAT, rgba.data());
      for (size_t i = 0; i < pixels; ++i) std::memcpy(out + 4 * i, &rgba[4 * i], 4);
    } else {
      glReadPixels(0, 0, GLsizei(t.width), GLsizei(t.height), GL_RGBA, t.format.type, out);
      if (t.format.swapRedBlue) SwapRedBlue(out, pixels);
    }
    glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
  }

  void AttachRead(const GlTexture& t) {
    glBindFramebuffer(GL_READ_FRAMEBUFFER, readFbo_);
    if (t.renderbuffer != 0) {
      glFramebufferTexture2D(GL_READ_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, 0, 0);
      glFramebufferRenderbuffer(GL_READ_FRAMEBUFFER, GL_DEPTH_STENCIL_ATTACHMENT, GL_RENDERBUFFER, 0);
      glFramebufferRenderbuffer(GL_READ_FRAMEBUFFER, DepthAttachment(t), GL_RENDERBUFFER, t.renderbuffer);
    } else {
      glFramebufferRenderbuffer(GL_READ_FRAMEBUFFER, GL_DEPTH_STENCIL_ATTACHMENT, GL_RENDERBUFFER, 0);
      glFramebufferTexture2D(GL_READ_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, t.texture, 0);
    }
  }

  static GLenum DepthAttachment(const GlTexture& t) {
    return t.dxgi == DXGI_FORMAT_D24_UNORM_S8_UINT ? GL_DEPTH_STENCIL_ATTACHMENT : GL_DEPTH_ATTACHMENT;
  }

  // Points the draw framebuffer at a colour texture and a depth renderbuffer
  // (either may be null).
  void AttachDraw(const GlTexture* color, const GlTexture* depth) {
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, drawFbo_);
    GLuint c = color != nullptr ? color->texture : 0;
    if (c != attachedColor_) {
      glFramebufferTexture2D(GL_DRAW_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, c, 0);
      attachedColor_ = c;
    }
    GLuint z = depth != nullptr ? depth->renderbuffer : 0;
    GLenum point = depth != nullptr ? DepthAttachment(*depth) : GL_DEPTH_STENCIL_ATTACHMENT;
    if (z != attachedDepth_ || point != attachedDepthPoint_) {
      glFramebufferRenderbuffer(GL_DRAW_FRAMEBUFFER, GL_DEPTH_STENCIL_ATTACHMENT, GL_RENDERBUFFER, 0);
      if (z != 0) glFramebufferRenderbuffer(GL_DRAW_FRAMEBUFFER, point, GL_RENDERBUFFER, z);
      attachedDepth_ = z;
      attachedDepthPoint_ = point;
    }
    GLenum buffers = c != 0 ? GL_COLOR_ATTACHMENT0 : GL_NONE;
    glDrawBuffers(1, &buffers);
  }

  const Program* ProgramFor(const DrawCall& d) {
    auto key = std::make_pair(d.vs->id, d.ps ? d.ps->id : 0);
    auto it = programs_.find(key);
    if (it != programs_.end()) return &it->second;
    GLuint fragment = d.ps ? Gl(*d.ps) : EmptyFragment();
    if (fragment == 0) return nullptr;
    GLuint program = glCreateProgram();
    glAttachShader(program, Gl(*d.vs));
    glAttachShader(program, fragment);
    glLinkProgram(program);
    GLint ok = GL_FALSE;
    glGetProgramiv(program, GL_LINK_STATUS, &ok);
    if (ok != GL_TRUE) {
      char log[1024] = {};
      glGetProgramInfoLog(program, sizeof(log), nullptr, log);
      BackendLog(std::string("WebGL2: the programs do not link: ") + log);
      glDeleteProgram(program);
      return nullptr;
    }
    // Binding point i serves the draw's i-th constant block. A block name
    // both stages use is one block in GL: it takes the first binding point.
    Program p;
    p.name = program;
    for (size_t i = 0; i < d.constants.size(); ++i) {
      GLuint index = glGetUniformBlockIndex(program, d.constants[i].block->name.c_str());
      GLuint point = static_cast<GLuint>(i);
      for (size_t j = 0; j < i; ++j) {
        if (d.constants[j].block->name == d.constants[i].block->name) point = p.blockBindings[j];
      }
      if (index != GL_INVALID_INDEX && point == i) glUniformBlockBinding(program, index, point);
      p.blockBindings.push_back(point);
    }
    return &(programs_[key] = std::move(p));
  }

  GLuint EmptyFragment() {
    if (emptyFragment_ != 0) return emptyFragment_;
    GLuint shader = glCreateShader(GL_FRAGMENT_SHADER);
    glShaderSource(shader, 1, &kEmptyFragment, nullptr);
    glCompileShader(shader);
    emptyFragment_ = shader;
    return shader;
  }

  std::shared_ptr<Context> context_;
  std::string canvas_;
  GLuint drawFbo_ = 0, readFbo_ = 0, vao_ = 0, zeroBuffer_ = 0, emptyFragment_ = 0;
  GLuint attachedColor_ = 0, attachedDepth_ = 0;
  GLenum attachedDepthPoint_ = GL_DEPTH_STENCIL_ATTACHMENT;
  bool floatTargets_ = false;
  std::map<std::pair<uint64_t, uint64_t>, Program> programs_;
  GLuint enabledAttributes_ = 0;  // bit mask of enabled attribute arrays
};

void WebglBackend::DrawIndexed(const DrawCall& d) {
  context_->MakeCurrent();
  if (d.viewport.Height < 0.0f) return;  // GL has no upward viewports
  const Program* program = ProgramFor(d);
  if (program == nullptr) return;
  glUseProgram(program->name);
  AttachDraw(d.color ? &Gl(*d.color) : nullptr, d.depth ? &Gl(*d.depth) : nullptr);

  // Constant blocks.
  for (size_t i = 0; i < d.constants.size(); ++i) {
    const ConstantBinding& c = d.constants[i];
    if (program->blockBindings[i] != i) continue;
    if (c.buffer && Gl(*c.buffer).name != 0) {
      glBindBufferRange(GL_UNIFORM_BUFFER, GLuint(i), Gl(*c.buffer).name, 0, c.buffer->desc.ByteWidth);
    } else {
      glBindBufferRange(GL_UNIFORM_BUFFER, GLuint(i), zeroBuffer_, 0, 65536);
    }
  }

  // Vertex inputs; the base vertex moves each attribute's start.
  glBindVertexArray(vao_);
  GLuint wanted = 0;
  for (const VertexAttribute& a : d.attributes) {
    const VertexStream* stream = nullptr;
    for (const VertexStream& s : d.streams) {
      if (s.slot == a.slot) stream = &s;
    }
    AttribFormat f = VertexFormat(a.format);
    if (stream == nullptr || f.size == 0 || Gl(*stream->buffer).name == 0) return;
    long long offset = static_cast<long long>(stream->offset) + a.offset +
                       (stream->perInstance ? 0 : static_cast<long long>(d.baseVertex) * stream->stride);
    if (offset < 0) return;
    glBindBuffer(GL_ARRAY_BUFFER, Gl(*stream->buffer).name);
    const void* pointer = reinterpret_cast<const void*>(static_cast<uintptr_t>(offset));
    if (f.integer) {
      glVertexAttribIPointer(a.location, f.size, f.type, GLsizei(stream->stride), pointer);
    } else {
      glVertexAttribPointer(a.location, f.size, f.type, f.normalized, GLsizei(stream->stride), pointer);
    }
    glVertexAttribDivisor(a.location, stream->perInstance ? 1 : 0);
    glEnableVertexAttribArray(a.location);
    wanted |= 1u << a.location;
  }
  for (GLuint loc = 0; loc < 16; ++loc) {
    if ((enabledAttributes_ & (1u << loc)) && !(wanted & (1u << loc))) glDisableVertexAttribArray(loc);
  }
  enabledAttributes_ = wanted;
  glBindBuffer(GL_ARRAY_BUFFER, 0);
  glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, Gl(*d.indexBuffer).name);

  // Rasterizer: the flipped y makes Direct3D's clockwise GL's counter-clockwise.
  const D3D11_RASTERIZER_DESC& rs = d.raster;
  if (rs.CullMode == D3D11_CULL_NONE) {
    glDisable(GL_CULL_FACE);
  } else {
    glEnable(GL_CULL_FACE);
    glCullFace(rs.CullMode == D3D11_CULL_FRONT ? GL_FRONT : GL_BACK);
  }
  glFrontFace(rs.FrontCounterClockwise ? GL_CW : GL_CCW);
  if (rs.DepthBias != 0 || rs.SlopeScaledDepthBias != 0.0f) {
    glEnable(GL_POLYGON_OFFSET_FILL);
    glPolygonOffset(rs.SlopeScaledDepthBias, static_cast<float>(rs.DepthBias));
  } else {
    glDisable(GL_POLYGON_OFFSET_FILL);
  }
  glDisable(GL_SCISSOR_TEST);
  glDisable(GL_BLEND);
  glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);

  // Depth and stencil.
  const D3D11_DEPTH_STENCIL_DESC& ds = d.depthStencil;
  if (ds.DepthEnable && d.depth) {
    glEnable(GL_DEPTH_TEST);
    glDepthFunc(CompareFunc(ds.DepthFunc));
    glDepthMask(ds.DepthWriteMask == D3D11_DEPTH_WRITE_MASK_ALL ? GL_TRUE : GL_FALSE);
  } else {
    glDisable(GL_DEPTH_TEST);
    glDepthMask(GL_FALSE);
  }
  if (ds.StencilEnable && d.depth && d.depth->texture->desc.Format == DXGI_FORMAT_D24_UNORM_S8_UINT) {
    glEnable(GL_STENCIL_TEST);
    auto face = [&](GLenum which, const D3D11_DEPTH_STENCILOP_DESC& f) {
      glStencilFuncSeparate(which, CompareFunc(f.StencilFunc), GLint(d.stencilRef), ds.StencilReadMask);
      glStencilOpSeparate(which, StencilOp(f.StencilFailOp), StencilOp(f.StencilDepthFailOp),
                          StencilOp(f.StencilPassOp));
    };
    face(GL_FRONT, ds.FrontFace);
    face(GL_BACK, ds.BackFace);
    glStencilMask(ds.StencilWriteMask);
  } else {
    glDisable(GL_STENCIL_TEST);
  }

  // Viewport: GL's window y counts from the top here (see above).
  const D3D11_VIEWPORT& vp = d.viewport;
  glViewport(GLint(vp.TopLeftX), GLint(vp.TopLeftY), GLsizei(vp.Width), GLsizei(vp.Height));
  glDepthRangef(vp.MinDepth, vp.MaxDepth);

  GLenum mode = GL_TRIANGLES;
  switch (d.topology) {
    case D3D11_PRIMITIVE_TOPOLOGY_POINTLIST: mode = GL_POINTS; break;
    case D3D11_PRIMITIVE_TOPOLOGY_LINELIST: mode = GL_LINES; break;
    case D3D11_PRIMITIVE_TOPOLOGY_LINESTRIP: mode = GL_LINE_STRIP; break;
    case D3D11_PRIMITIVE_TOPOLOGY_TRIANGLESTRIP: mode = GL_TRIANGLE_STRIP; break;
    default: break;
  }
  const bool wide = d.indexFormat == DXGI_FORMAT_R32_UINT;
  const uintptr_t first = d.indexOffset + uintptr_t(d.startIndex) * (wide ? 4 : 2);
  glDrawElements(mode, GLsizei(d.indexCount), wide ? GL_UNSIGNED_INT : GL_UNSIGNED_SHORT,
                 reinterpret_cast<const void*>(first));
  glBindVertexArray(0);
}

// The context of the last Present, for the test hook.
EMSCRIPTEN_WEBGL_CONTEXT_HANDLE g_presentedContext = 0;

HRESULT CanvasPresenter::Present(const TextureData& backBuffer) {
  backend_->Blit(backBuffer);
  g_presentedContext = emscripten_webgl_get_current_context();
  if (backend_->Lost()) return DXGI_ERROR_DEVICE_REMOVED;
  // Hands the frame to the browser and returns at its next animation frame.
  wsi::WaitForDisplay();
  return S_OK;
}

}  // namespace

std::shared_ptr<Backend> CreateBackend(HWND window, std::string* error) {
  std::string canvas;
  if (window != nullptr) {
    const char* c = wsi::CanvasSelector(wsi::NativeHandleOf(window));
    if (c == nullptr) {
      *error = "the output window has no canvas";
      return nullptr;
    }
    canvas = c;
  } else {
    BrimoraWebglEnsureOffscreenCanvas();
    canvas = kOffscreenCanvas;
  }
  EmscriptenWebGLContextAttributes attributes;
  emscripten_webgl_init_context_attributes(&attributes);
  attributes.majorVersion = 2;
  attributes.minorVersion = 0;
  attributes.alpha = EM_FALSE;
  attributes.depth = EM_FALSE;
  attributes.stencil = EM_FALSE;
  attributes.antialias = EM_FALSE;
  attributes.premultipliedAlpha = EM_FALSE;
  // The canvas keeps the last presented frame, so that screenshots and
  // tests read what was shown.
  attributes.preserveDrawingBuffer = EM_TRUE;
  attributes.enableExtensionsByDefault = EM_FALSE;
  EMSCRIPTEN_WEBGL_CONTEXT_HANDLE handle = emscripten_webgl_create_context(canvas.c_str(), &attributes);
  if (handle <= 0) {
    *error = "no WebGL2 context on " + canvas + " (code " + std::to_string(handle) + ")";
    return nullptr;
  }
  auto context = std::make_shared<Context>(handle);
  auto backend = std::make_shared<WebglBackend>(context, canvas);
  backend->EnableFloatTargets(emscripten_webgl_enable_extension(handle, "EXT_color_buffer_float") == EM_TRUE);
  if (glGetError() != GL_NO_ERROR) {
    *error = "WebGL2 refused the device's objects";
    return nullptr;
  }
  return backend;
}

// The adapter is the browser's graphics output, which every page has; like a
// DXGI adapter on which no Direct3D device of the wanted level can be made,
// it exists without WebGL2. Only device creation needs WebGL2, so a browser
// without it gets the device-creation failure, not a missing adapter.
bool AdapterAvailable() { return true; }

void BackendLog(const std::string& text) { log::Line(text); }

}  // namespace brimora::d3d

extern "C" EMSCRIPTEN_KEEPALIVE int BrimoraWebglReadPresentedFrame(void* out, int capacity, int* width,
                                                                   int* height) {
  using brimora::d3d::g_presentedContext;
  if (width != nullptr) *width = 0;
  if (height != nullptr) *height = 0;
  if (g_presentedContext <= 0 || emscripten_is_webgl_context_lost(g_presentedContext)) return 0;
  EMSCRIPTEN_WEBGL_CONTEXT_HANDLE previous = emscripten_webgl_get_current_context();
  emscripten_webgl_make_context_current(g_presentedContext);
  int w = 0, h = 0;
  emscripten_webgl_get_drawing_buffer_size(g_presentedContext, &w, &h);
  int written = 0;
  const size_t row = size_t(w) * 4;
  if (width != nullptr) *width = w;
  if (height != nullptr) *height = h;
  if (w > 0 && h > 0 && out != nullptr && capacity >= 0 && size_t(capacity) >= row * size_t(h)) {
    glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    std::vector<uint8_t> rows(row * size_t(h));
    glReadPixels(0, 0, w, h, GL_RGBA, GL_UNSIGNED_BYTE, rows.data());
    // The canvas' rows run bottom-up in GL.
    for (int y = 0; y < h; ++y) {
      std::memcpy(static_cast<uint8_t*>(out) + size_t(y) * row, rows.data() + size_t(h - 1 - y) * row, row);
    }
    written = static_cast<int>(row * size_t(h));
  }
  if (previous > 0 && previous != g_presentedContext) emscripten_webgl_make_context_current(previous);
  return written;
}
