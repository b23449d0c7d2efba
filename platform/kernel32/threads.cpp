// CreateThread on pthreads, on the desktop and in the browser: a thread runs
// at once, detached; its handle is a record that lives as long as the process.
#include <pthread.h>

#include <mutex>
#include <vector>

#include "kernel32_internal.h"

namespace brimora::kernel32 {
namespace {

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
}  // namespace brimora::kernel32

extern "C" HANDLE WINAPI CreateThread(LPSECURITY_ATTRIBUTES /*lpThreadAttributes*/,
                                      SIZE_T dwStackSize, LPTHREAD_START_ROUTINE lpStartAddress,
                                      LPVOID lpParameter, DWORD dwCreationFlags,
                                      LPDWORD lpThreadId) {
  using namespace brimora::kernel32;
  // Only "run at once" is supported (no CREATE_SUSPENDED); the stack-size
  // reservation flag (0x10000) changes nothing here.
  if (lpStartAddress == nullptr || (dwCreationFlags & ~0x10000u) != 0) return nullptr;
  pthread_attr_t attributes;
  if (pthread_attr_init(&attributes) != 0) return nullptr;
  pthread_attr_setdetachstate(&attributes, PTHREAD_CREATE_DETACHED);
  // A size pthreads refuses leaves the default stack.
  if (dwStackSize != 0) pthread_attr_setstacksize(&attributes, ThreadStackSize(dwStackSize));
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
