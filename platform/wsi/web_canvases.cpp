// The room's browser part: the canvas behind an HWND (platform/web) and its
// drawable size. A NativeHandle here is the canvas' CSS selector.
#include <emscripten/html5.h>

#include <algorithm>

#include "canvas_surface.h"
#include "web_windowing.h"
#include "window_system.h"

namespace brimora::wsi {

NativeHandle NativeHandleOf(HWND hWnd) {
  return reinterpret_cast<NativeHandle>(brimora::web::CanvasSelectorOf(hWnd));
}

const char* CanvasSelector(NativeHandle window) { return reinterpret_cast<const char*>(window); }

bool DrawableSize(HWND hWnd, UINT* width, UINT* height) {
  return DrawableSize(NativeHandleOf(hWnd), width, height);
}

bool DrawableSize(NativeHandle window, UINT* width, UINT* height) {
  const char* canvas = CanvasSelector(window);
  if (canvas == nullptr) return false;
  int w = 0, h = 0;
  if (emscripten_get_canvas_element_size(canvas, &w, &h) != EMSCRIPTEN_RESULT_SUCCESS) return false;
  *width = static_cast<UINT>(std::max(w, 0));
  *height = static_cast<UINT>(std::max(h, 0));
  return true;
}

}  // namespace brimora::wsi
