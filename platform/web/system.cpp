// kernel32 and winmm in the browser: processor features, threads, Sleep and
// timeGetTime.
#include <emscripten.h>
#include <emscripten/threading.h>
#include <pthread.h>
#include <unistd.h>

#include <atomic>
#include <cmath>
#include <mutex>
#include <vector>

#include "web_internal.h"

namespace brimora::web {
namespace {

// A test may fix the clock (BrimoraWebSetClockForTest); negative: the real one.
std::atomic<double> g_fixedClock{-1.0};

struct ThreadRecord {
  LPTHREAD_START_ROUTINE start;
  LPVOID parameter;
  DWORD id;
};

// The handle of a thread is its record; records are kept (there is no
// CloseHandle here).
std::mutex g_threadMutex;
DWORD g_nextThreadId = 1;
std::vector<ThreadRecord*>& Threads() {
  static auto* threads = new std::vector<ThreadRecord*>();
  return *threads;
}

void* RunThread(void* argument) {
  auto* record = static_cast<ThreadRecord*>(argument);
  record->start(record->parameter);
  return nullptr;
}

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

// A thread is a pthread, a Web Worker of the page's pool.
extern "C" HANDLE WINAPI CreateThread(LPSECURITY_ATTRIBUTES /*lpThreadAttributes*/,
                                      SIZE_T dwStackSize, LPTHREAD_START_ROUTINE lpStartAddress,
                                      LPVOID lpParameter, DWORD dwCreationFlags,
                                      LPDWORD lpThreadId) {
  using namespace brimora::web;
  // Only "run at once" is supported (no CREATE_SUSPENDED); the stack-size
  // reservation flag (0x10000) changes nothing here.
  if (lpStartAddress == nullptr || (dwCreationFlags & ~0x10000u) != 0) return nullptr;
  pthread_attr_t attributes;
  if (pthread_attr_init(&attributes) != 0) return nullptr;
  pthread_attr_setdetachstate(&attributes, PTHREAD_CREATE_DETACHED);
  if (dwStackSize != 0) pthread_attr_setstacksize(&attributes, dwStackSize);
  auto* record = new ThreadRecord{lpStartAddress, lpParameter, 0};
  {
    std::lock_guard<std::mutex> lock(g_threadMutex);
    record->id = g_nextThreadId++;
    Threads().push_back(record);
  }
  pthread_t thread;
  int error = pthread_create(&thread, &attributes, RunThread, record);
  pthread_attr_destroy(&attributes);
  if (error != 0) return nullptr;  // the record stays listed, unused
  if (lpThreadId != nullptr) *lpThreadId = record->id;
  return record;
}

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
