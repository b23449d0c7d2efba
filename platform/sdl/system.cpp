// kernel32 and winmm: processor features, threads, Sleep and timeGetTime.
#include <pthread.h>
#include <sched.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <ctime>
#include <mutex>
#include <vector>

#include "sdl_internal.h"
#include "sdl_test_hooks.h"

namespace brimora::sdl {
namespace {

std::atomic<DWORD> g_clockOffset{0};

struct ThreadRecord {
  LPTHREAD_START_ROUTINE start;
  LPVOID parameter;
  DWORD id;
};

// The handle of a thread is its record. Records are kept (there is no
// CloseHandle here), reachable from this list so that leak checkers do not
// count them.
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

extern "C" HANDLE WINAPI CreateThread(LPSECURITY_ATTRIBUTES /*lpThreadAttributes*/,
                                      SIZE_T dwStackSize, LPTHREAD_START_ROUTINE lpStartAddress,
                                      LPVOID lpParameter, DWORD dwCreationFlags,
                                      LPDWORD lpThreadId) {
  using namespace brimora::sdl;
  // Only "run at once" is supported (no CREATE_SUSPENDED); the stack-size
  // reservation flag (0x10000) changes nothing here.
  if (lpStartAddress == nullptr || (dwCreationFlags & ~0x10000u) != 0) return nullptr;
  pthread_attr_t attributes;
  if (pthread_attr_init(&attributes) != 0) return nullptr;
  pthread_attr_setdetachstate(&attributes, PTHREAD_CREATE_DETACHED);
  if (dwStackSize != 0) {
    const auto minimum = static_cast<SIZE_T>(PTHREAD_STACK_MIN);
    SIZE_T size = dwStackSize < minimum ? minimum : dwStackSize;
    pthread_attr_setstacksize(&attributes, size);
  }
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
