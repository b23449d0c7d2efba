// kernel32 and winmm in the browser: processor features, threads, Sleep and
// timeGetTime.
#include <emscripten.h>
#include <emscripten/threading.h>
#include <pthread.h>
#include <unistd.h>

#include <atomic>
#include <cmath>

#include "web_internal.h"

namespace brimora::web {
namespace {

// A test may fix the clock (BrimoraWebSetClockForTest); negative: the real one.
std::atomic<double> g_fixedClock{-1.0};

}  // namespace

DWORD Milliseconds() {
  double fixed = g_fixedClock.load();
  // emscripten_get_now: the page's monotonic clock (performance.now), the
  // same on every thread.
  double ms = fixed >= 0.0 ? fixed : emscripten_get_now();
  return static_cast<DWORD>(static_cast<uint64_t>(std::floor(ms)));  // modulo 2^32
}

}  // namespace brimora::web

extern "C" EMSCRIPTEN_KEEPALIVE void BrimoraWebSetClockForTest(double ms) {
  brimora::web::g_fixedClock.store(ms);
}

extern "C" DWORD WINAPI timeGetTime(void) { return brimora::web::Milliseconds(); }

// WebAssembly has no SSE, but what the program asks these for (IEEE single
// precision with correctly rounded operations, which its math relies on) is
// exactly WebAssembly's f32 arithmetic: SSE and SSE2 are reported present,
// anything else not.
extern "C" BOOL WINAPI IsProcessorFeaturePresent(DWORD ProcessorFeature) {
  switch (ProcessorFeature) {
    case PF_XMMI_INSTRUCTIONS_AVAILABLE:
    case PF_XMMI64_INSTRUCTIONS_AVAILABLE:
      return TRUE;
    default:
      return FALSE;
  }
}

// A thread is a pthread, a Web Worker of the page's pool (CreateThread lives
// in platform/user32). The size asked for goes to pthreads as it is; one below
// its minimum is refused there and the thread gets the default stack.
SIZE_T brimora::user32::ThreadStackSize(SIZE_T requested) { return requested; }

// The browser's main thread must not block: there Sleep hands control back
// to the browser for the time (Asyncify). Other threads block.
extern "C" void WINAPI Sleep(DWORD dwMilliseconds) {
  if (emscripten_is_main_browser_thread()) {
    emscripten_sleep(dwMilliseconds);
  } else if (dwMilliseconds == 0) {
    sched_yield();
  } else {
    usleep(static_cast<useconds_t>(dwMilliseconds) * 1000u);
  }
}
