// The canvas behind each HWND: the native-window hooks of the shared window
// manager (platform/user32), registered by RegisterNativeWindows, and the
// canvas' selector for the window-system room. A window is a frame on the page (title bar with
// the window's title and a close button, and the canvas); its canvas'
// width and height are the client size, and the page's CSS scales it.
#include <emscripten.h>
#include <emscripten/html5.h>
#include <emscripten/threading.h>

#include <cstdlib>
#include <mutex>
#include <string>
#include <vector>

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

}  // namespace brimora::user32

namespace brimora::web {
namespace {

using brimora::user32::NativeWindow;
using brimora::user32::NativeWindowRequest;

NativeWindow* CreateNativeWindow(const NativeWindowRequest& request) {
  EnsureInput();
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
  if (emscripten_is_main_browser_thread()) ListenToCanvas(number);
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

}  // namespace

void RegisterNativeWindows() {
  brimora::user32::RegisterNativeWindowHooks(
      {CreateNativeWindow, ShowNativeWindow, HideNativeWindow, NativeClientSize, PumpEvents, ShiftHeld});
}

std::string WindowSelector(int windowNumber) {
  std::lock_guard<std::mutex> lock(g_selectorMutex);
  if (windowNumber < 1 || static_cast<size_t>(windowNumber) > Selectors().size()) return "";
  return Selectors()[windowNumber - 1];
}

int WindowNumberOf(const brimora::user32::WindowRecord& window) { return window.native->number; }

const char* CanvasSelectorOf(HWND hWnd) {
  brimora::user32::WindowRecord* window = brimora::user32::FindWindow(hWnd);
  return window != nullptr ? window->native->selector.c_str() : nullptr;
}

}  // namespace brimora::web
