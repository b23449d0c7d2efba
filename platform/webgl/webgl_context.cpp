// The WebGL2 backend's device: its context on a canvas (CreateBackend), the
// objects every draw shares, and presenting the back buffer to the canvas.
#include <emscripten/emscripten.h>
#include <emscripten/html5.h>

#include <string>
#include <utility>
#include <vector>

#include "canvas_surface.h"
#include "platform_log.h"
#include "webgl_backend.h"

namespace brimora::d3d::webgl {
namespace {

class CanvasPresenter final : public Presenter {
 public:
  explicit CanvasPresenter(WebglBackend* backend) : backend_(backend) {}
  HRESULT Present(const TextureData& backBuffer) override;

 private:
  WebglBackend* backend_;
};

HRESULT CanvasPresenter::Present(const TextureData& backBuffer) {
  backend_->Blit(backBuffer);
  NotePresented(emscripten_webgl_get_current_context());
  if (backend_->Lost()) return DXGI_ERROR_DEVICE_REMOVED;
  // Hands the frame to the browser and returns at its next animation frame.
  wsi::WaitForDisplay();
  return S_OK;
}

}  // namespace

WebglBackend::WebglBackend(std::shared_ptr<Context> context, std::string canvas)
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

WebglBackend::~WebglBackend() {
  context_->MakeCurrent();
  for (auto& [key, program] : programs_) glDeleteProgram(program.name);
  if (emptyFragment_ != 0) glDeleteShader(emptyFragment_);
  glDeleteFramebuffers(1, &drawFbo_);
  glDeleteFramebuffers(1, &readFbo_);
  glDeleteVertexArrays(1, &vao_);
  glDeleteBuffers(1, &zeroBuffer_);
}

void WebglBackend::Flush() {
  context_->MakeCurrent();
  glFlush();
}

HRESULT WebglBackend::CreatePresenter(HWND window, std::unique_ptr<Presenter>* out) {
  const char* canvas = wsi::CanvasSelector(wsi::NativeHandleOf(window));
  // The device was made for this window's canvas (CreateBackend).
  if (canvas == nullptr || canvas_ != canvas) return DXGI_ERROR_INVALID_CALL;
  *out = std::make_unique<CanvasPresenter>(this);
  return S_OK;
}

void WebglBackend::Blit(const TextureData& backBuffer) {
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

}  // namespace brimora::d3d::webgl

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

}  // namespace

using webgl::Context;
using webgl::WebglBackend;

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
