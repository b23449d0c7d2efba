// The WebGL2 drawing backend of the Direct3D 11 / DXGI front (Emscripten,
// html5.h, GLES3): what its files share, the GL objects behind the front's
// resources and the backend itself, whose members are defined by concern:
//   webgl_context.cpp    the device's context, and presenting to the canvas
//   webgl_resources.cpp  buffers, textures, views and shaders, and their updates
//   webgl_targets.cpp    framebuffer attachments, clears and copies
//   webgl_draw.cpp       programs and draws
//   webgl_readback.cpp   maps of staging resources, read-back, and the
//                        presented frame for tests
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
#ifndef BRIMORA_PLATFORM_WEBGL_WEBGL_BACKEND_H
#define BRIMORA_PLATFORM_WEBGL_WEBGL_BACKEND_H

#include <GLES3/gl3.h>
#include <emscripten/html5.h>

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "backend.h"

namespace brimora::d3d::webgl {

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

// The GL form of a texture format (internal 0: not one WebGL2 holds here).
GlFormat TextureGlFormat(DXGI_FORMAT f);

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

inline GlBuffer& Gl(const BufferData& b) { return static_cast<GlBuffer&>(*b.gpu); }
inline GlTexture& Gl(const TextureData& t) { return static_cast<GlTexture&>(*t.gpu); }
inline GlTexture& Gl(const ViewData& v) { return Gl(*v.texture); }
inline GLuint Gl(const ShaderData& s) { return static_cast<GlShader&>(*s.gpu).shader; }

// Swaps red and blue in RGBA8 pixels (B8G8R8A8 data is held as RGBA).
void SwapRedBlue(uint8_t* rows, size_t pixels);

class WebglBackend final : public Backend {
 public:
  // webgl_context.cpp
  WebglBackend(std::shared_ptr<Context> context, std::string canvas);
  ~WebglBackend() override;
  const std::string& canvas() const { return canvas_; }
  void Flush() override;
  bool Lost() const override { return emscripten_is_webgl_context_lost(context_->handle()); }
  HRESULT CreatePresenter(HWND window, std::unique_ptr<Presenter>* out) override;
  // Copies the back buffer to the canvas, flipped to the canvas' bottom-up
  // rows and stretched to its size.
  void Blit(const TextureData& backBuffer);
  void EnableFloatTargets(bool on) { floatTargets_ = on; }

  // webgl_resources.cpp
  HRESULT CreateBuffer(const D3D11_BUFFER_DESC& d, const void* initial,
                       std::shared_ptr<GpuBuffer>* out) override;
  HRESULT CreateTexture(const D3D11_TEXTURE2D_DESC& desc, const D3D11_SUBRESOURCE_DATA* initial,
                        std::shared_ptr<GpuTexture>* out) override;
  HRESULT CreateView(const TextureData& texture, std::shared_ptr<GpuView>* out) override;
  HRESULT CreateShader(const ShaderCode& code, std::shared_ptr<GpuShader>* out) override;
  void UpdateBuffer(const BufferData& buffer, uint32_t offset, uint32_t size, const void* src) override;
  void UpdateTexture(const TextureData& texture, uint32_t x, uint32_t y, uint32_t width, uint32_t height,
                     const void* src, UINT rowPitch) override;
  void CopyBuffer(const BufferData& dst, const BufferData& src) override;

  // webgl_targets.cpp
  void ClearColor(const ViewData& view, const FLOAT rgba[4]) override;
  void ClearDepthStencil(const ViewData& view, UINT flags, FLOAT depth, UINT8 stencil) override;
  void CopyTexture(const TextureData& dstData, const TextureData& srcData) override;

  // webgl_draw.cpp
  void DrawIndexed(const DrawCall& d) override;

  // webgl_readback.cpp
  HRESULT MapBuffer(const BufferData& buffer, uint8_t** data) override;
  HRESULT MapTexture(const TextureData& texture, uint8_t** data) override;

 private:
  struct Program {
    GLuint name = 0;
    std::vector<GLuint> blockBindings;  // per DrawCall::constants entry
  };

  // webgl_resources.cpp
  void Bind(const GlBuffer& b);
  void Unbind(const GlBuffer& b) { glBindBuffer(b.target, 0); }
  void Upload(GlTexture& t, uint32_t x, uint32_t y, uint32_t width, uint32_t height, const void* src,
              UINT rowPitch);

  // webgl_targets.cpp
  void AttachRead(const GlTexture& t);
  static GLenum DepthAttachment(const GlTexture& t) {
    return t.dxgi == DXGI_FORMAT_D24_UNORM_S8_UINT ? GL_DEPTH_STENCIL_ATTACHMENT : GL_DEPTH_ATTACHMENT;
  }
  // Points the draw framebuffer at a colour texture and a depth renderbuffer
  // (either may be null).
  void AttachDraw(const GlTexture* color, const GlTexture* depth);

  // webgl_draw.cpp
  const Program* ProgramFor(const DrawCall& d);
  GLuint EmptyFragment();

  // webgl_readback.cpp
  // Reads a colour texture into rows top first (its storage order).
  void ReadPixels(GlTexture& t, uint8_t* out);

  std::shared_ptr<Context> context_;
  std::string canvas_;
  GLuint drawFbo_ = 0, readFbo_ = 0, vao_ = 0, zeroBuffer_ = 0, emptyFragment_ = 0;
  GLuint attachedColor_ = 0, attachedDepth_ = 0;
  GLenum attachedDepthPoint_ = GL_DEPTH_STENCIL_ATTACHMENT;
  bool floatTargets_ = false;
  std::map<std::pair<uint64_t, uint64_t>, Program> programs_;
  GLuint enabledAttributes_ = 0;  // bit mask of enabled attribute arrays
};

// webgl_readback.cpp: the context whose canvas shows the last Present, for
// the test hook that reads the presented frame back.
void NotePresented(EMSCRIPTEN_WEBGL_CONTEXT_HANDLE context);

}  // namespace brimora::d3d::webgl

#endif
