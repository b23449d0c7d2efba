// The wait for the display (Present's sync interval 1 in the browser), and the
// start-up timings of a run: from the answer to the last message box before
// the first frame to that frame's presentation.
#include <emscripten.h>

#include <atomic>

#include "web_internal.h"
#include "web_window_handle.h"

namespace brimora::web {
namespace {

std::atomic<uint32_t> g_framesPresented{0};
std::atomic<bool> g_answered{false};
std::atomic<DWORD> g_answerMs{0};
std::atomic<int32_t> g_firstFramePresentedMs{-1};

}  // namespace

void NoteBoxAnswered() {
  if (g_framesPresented.load() != 0) return;  // only boxes before the first frame count
  g_answerMs.store(Milliseconds());
  g_answered.store(true);
}

}  // namespace brimora::web

// Resolves at the browser's next animation frame; the page is composited
// before it.
EM_ASYNC_JS(void, brimora_web_next_animation_frame, (), {
  await new Promise(function(resolve) { requestAnimationFrame(function() { resolve(); }); });
});

extern "C" void BrimoraWebWaitForDisplay(void) {
  using namespace brimora::web;
  if (g_framesPresented.fetch_add(1) == 0 && g_answered.load()) {
    g_firstFramePresentedMs.store(static_cast<int32_t>(Milliseconds() - g_answerMs.load()));
  }
  brimora_web_next_animation_frame();
}

extern "C" EMSCRIPTEN_KEEPALIVE uint32_t BrimoraWebFramesPresented(void) {
  return brimora::web::g_framesPresented.load();
}

extern "C" EMSCRIPTEN_KEEPALIVE int32_t BrimoraWebFirstFramePresentedMs(void) {
  return brimora::web::g_firstFramePresentedMs.load();
}
