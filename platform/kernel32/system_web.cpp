// kernel32 and winmm in the browser: the stack size rule of CreateThread,
// Sleep and timeGetTime.
#include <emscripten.h>
#include <emscripten/threading.h>
#include <pthread.h>
#include <unistd.h>

#include <atomic>
#include <cmath>
#include <cstdint>

#include "kernel32_internal.h"

namespace brimora::kernel32 {
namespace {

// A test may fix the clock (BrimoraWebSetClockForTest); negative: the real one.
std::atomic<double> g_fixedClock{-1.0};

DWORD Milliseconds() {
  double fixed = g_fixedClock.load();
  // emscripten_get_now: the page's monotonic clock (performance.now), the
  // same on every thread.
  double ms = fixed >= 0.0 ? fixed : emscripten_get_now();
  return static_cast<DWORD>(static_cast<uint64_t>(std::floor(ms)));  // modulo 2^32
}

}  // namespace

// A thread is a pthread, a Web Worker of the page's pool. The size asked for
// goes to pthreads as it is; one below its minimum is refused there and the
// thread gets the default stack.
SIZE_T ThreadStackSize(SIZE_T requested) { return requested; }

}  // namespace brimora::kernel32

// From now on timeGetTime reads `ms` (and stays there until set again), so a
// test can fix the frame clock; a negative value gives the real clock back.
// The page calls it as Module._BrimoraWebSetClockForTest.
extern "C" EMSCRIPTEN_KEEPALIVE void BrimoraWebSetClockForTest(double ms) {
  brimora::kernel32::g_fixedClock.store(ms);
}

extern "C" DWORD WINAPI timeGetTime(void) { return brimora::kernel32::Milliseconds(); }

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
