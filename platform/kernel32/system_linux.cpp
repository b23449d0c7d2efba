// kernel32 and winmm: processor features, threads, Sleep and timeGetTime.
#include <pthread.h>
#include <sched.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <ctime>

#include "sdl_internal.h"
#include "sdl_test_hooks.h"

namespace brimora::sdl {
namespace {

std::atomic<DWORD> g_clockOffset{0};

}  // namespace

DWORD Milliseconds() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  uint64_t ms = static_cast<uint64_t>(now.tv_sec) * 1000u +
                static_cast<uint64_t>(now.tv_nsec) / 1000000u;
  return static_cast<DWORD>(ms) + g_clockOffset.load();  // modulo 2^32
}

}  // namespace brimora::sdl

extern "C" void BrimoraSdlSetClockOffsetForTest(DWORD offset) {
  brimora::sdl::g_clockOffset.store(offset);
}

extern "C" BOOL WINAPI IsProcessorFeaturePresent(DWORD ProcessorFeature) {
  switch (ProcessorFeature) {
    case PF_XMMI_INSTRUCTIONS_AVAILABLE:
      return SDL_HasSSE() ? TRUE : FALSE;
    case PF_XMMI64_INSTRUCTIONS_AVAILABLE:
      return SDL_HasSSE2() ? TRUE : FALSE;
    case PF_SSE3_INSTRUCTIONS_AVAILABLE:
      return SDL_HasSSE3() ? TRUE : FALSE;
    default:
      return FALSE;
  }
}

// pthreads refuses a stack below its minimum: a smaller request gets the
// minimum.
SIZE_T brimora::user32::ThreadStackSize(SIZE_T requested) {
  const auto minimum = static_cast<SIZE_T>(PTHREAD_STACK_MIN);
  return requested < minimum ? minimum : requested;
}

extern "C" void WINAPI Sleep(DWORD dwMilliseconds) {
  if (dwMilliseconds == 0) {
    sched_yield();
    return;
  }
  timespec wait{static_cast<time_t>(dwMilliseconds / 1000),
                static_cast<long>(dwMilliseconds % 1000) * 1000000L};
  while (nanosleep(&wait, &wait) != 0 && errno == EINTR) {
  }
}

extern "C" DWORD WINAPI timeGetTime(void) { return brimora::sdl::Milliseconds(); }
