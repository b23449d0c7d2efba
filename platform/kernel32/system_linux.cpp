// kernel32 and winmm on the desktop's C library: the stack size rule of
// CreateThread, Sleep and timeGetTime.
#include <pthread.h>
#include <sched.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <ctime>

#include "kernel32_internal.h"
#include "kernel32_test_hooks.h"

namespace brimora::kernel32 {
namespace {

std::atomic<DWORD> g_clockOffset{0};

DWORD Milliseconds() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  uint64_t ms = static_cast<uint64_t>(now.tv_sec) * 1000u +
                static_cast<uint64_t>(now.tv_nsec) / 1000000u;
  return static_cast<DWORD>(ms) + g_clockOffset.load();  // modulo 2^32
}

}  // namespace

// pthreads refuses a stack below its minimum: a smaller request gets the
// minimum.
SIZE_T ThreadStackSize(SIZE_T requested) {
  const auto minimum = static_cast<SIZE_T>(PTHREAD_STACK_MIN);
  return requested < minimum ? minimum : requested;
}

}  // namespace brimora::kernel32

extern "C" void BrimoraSetClockOffsetForTest(DWORD offset) {
  brimora::kernel32::g_clockOffset.store(offset);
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

extern "C" DWORD WINAPI timeGetTime(void) { return brimora::kernel32::Milliseconds(); }
