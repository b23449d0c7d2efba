// The canvas behind each HWND: the native-window hooks of the shared window
// manager (platform/user32). A window is a frame on the page (title bar with
// the window's title and a close button, and the canvas); its canvas'
// width and height are the client size, and the page's CSS scales it.
#include <emscripten.h>
#include <emscripten/html5.h>
#include <emscripten/threading.h>

#include <algorithm>
#include <cstdlib>
#include <mutex>
#include <string>
#include <vector>

#include "native_window.h"
#include "user32_shared.h"
#include "web_internal.h"

namespace {

// The canvas selectors by window number - 1 (for the input listeners, which
// know a window by its number).
std::mutex g_selectorMutex;
std::vector<std::string>& Selectors() {
  static auto* selectors = new std::vector<std::string>();
  return *selectors;
}

}  // namespace

namespace brimora::user32 {

struct NativeWindow {
  int number = 0;
  std::string selector;
  int width = 0;
  int height = 0;
  bool visible = false;
};

NativeWindow* CreateNativeWindow(const NativeWindowRequest& request) {
  brimora::web::EnsureInput();
  // Placement is the page's: the position is not used.
  int number = MAIN_THREAD_EM_ASM_INT(
      {
        return Module.brimoraPage ? Module.brimoraPage.createWindow(UTF8ToString($0), $1, $2) : 0;
      },
      request.title, request.width, request.height);
  if (number <= 0) return nullptr;
  auto* window = new NativeWindow;
  window->number = number;
  char* selector = reinterpret_cast<char*>(MAIN_THREAD_EM_ASM_INT(
      {
        var text = Module.brimoraPage.selectorOf($0);
        var size = lengthBytesUTF8(text) + 1;
        var copy = _malloc(size);
        stringToUTF8(text, copy, size);
        return copy;
      },
      number));
  window->selector = selector != nullptr ? selector : "";
  std::free(selector);
  window->width = request.width;
  window->height = request.height;
  {
    std::lock_guard<std::mutex> lock(g_selectorMutex);
    Selectors().push_back(window->selector);
  }
  if (emscripten_is_main_browser_thread()) brimora::web::ListenToCanvas(number);
  return window;
}

bool ShowNativeWindow(NativeWindow* window, int nCmdShow) {
  bool wasVisible = window->visible;
  // A page has no minimised or maximised windows: every other command shows.
  window->visible = nCmdShow != SW_HIDE;
  MAIN_THREAD_EM_ASM({ Module.brimoraPage.showWindow($0, $1); }, window->number,
                     window->visible ? 1 : 0);
  return wasVisible;
}

void HideNativeWindow(NativeWindow* window) {
  window->visible = false;
  MAIN_THREAD_EM_ASM({ Module.brimoraPage.showWindow($0, 0); }, window->number);
}

void NativeClientSize(NativeWindow* window, int* width, int* height) {
  *width = window->width;
  *height = window->height;
}

}  // namespace brimora::user32

std::string brimora::web::WindowSelector(int windowNumber) {
  std::lock_guard<std::mutex> lock(g_selectorMutex);
  if (windowNumber < 1 || static_cast<size_t>(windowNumber) > Selectors().size()) return "";
  return Selectors()[windowNumber - 1];
}

int brimora::web::WindowNumberOf(const brimora::user32::WindowRecord& window) {
  return window.native->number;
}

// The window interface of native_window.h: windows.
const char* brimora::user32::NativeHandleOf(HWND hWnd) {
  WindowRecord* window = FindWindow(hWnd);
  return window != nullptr ? window->native->selector.c_str() : nullptr;
}

bool brimora::user32::DrawableSize(HWND hWnd, UINT* width, UINT* height) {
  const char* canvas = NativeHandleOf(hWnd);
  if (canvas == nullptr) return false;
  int w = 0, h = 0;
  if (emscripten_get_canvas_element_size(canvas, &w, &h) != EMSCRIPTEN_RESULT_SUCCESS) return false;
  *width = static_cast<UINT>(std::max(w, 0));
  *height = static_cast<UINT>(std::max(h, 0));
  return true;
}
