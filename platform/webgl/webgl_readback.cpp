// The WebGL2 backend's read-back: maps of staging buffers (their CPU copy)
// and textures (rows read with glReadPixels by CopyResource), and the test
// hook that reads back the frame the canvas of the last Present shows.
#include <emscripten/emscripten.h>
#include <emscripten/html5.h>

#include <cstring>
#include <vector>

#include "webgl_backend.h"
#include "webgl_test_hooks.h"

namespace brimora::d3d::webgl {
namespace {

// The context of the last Present, for the test hook.
EMSCRIPTEN_WEBGL_CONTEXT_HANDLE g_presentedContext = 0;

}  // namespace

void NotePresented(EMSCRIPTEN_WEBGL_CONTEXT_HANDLE context) { g_presentedContext = context; }

HRESULT WebglBackend::MapBuffer(const BufferData& buffer, uint8_t** data) {
  *data = Gl(buffer).shadow.data();
  return S_OK;
}

HRESULT WebglBackend::MapTexture(const TextureData& texture, uint8_t** data) {
  GlTexture& t = Gl(texture);
  if (t.staging.empty()) return E_INVALIDARG;
  *data = t.staging.data();
  return S_OK;
}

void WebglBackend::ReadPixels(GlTexture& t, uint8_t* out) {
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

}  // namespace brimora::d3d::webgl

extern "C" EMSCRIPTEN_KEEPALIVE int BrimoraWebglReadPresentedFrame(void* out, int capacity, int* width,
                                                                   int* height) {
  using brimora::d3d::webgl::g_presentedContext;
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
