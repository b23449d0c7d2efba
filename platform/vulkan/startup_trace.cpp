/*
 * Collects named time spans in one process-wide list and prints them as a single line on stderr at
 * exit. Note() drops a span when tracing is off or its name is already listed, and registers
 * Report() on the first call that gets past the switch. One mutex guards the list for both.
 */
#include "startup_trace.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <mutex>
#include <string>
#include <vector>

namespace brimora::vk::trace {
namespace {

struct Entry {
  std::string name;
  double begin;
  double end;
};

// Heap-held and never freed: another thread may still note a span while the
// process runs its exit handlers.
std::mutex& Mutex() {
  static auto* mutex = new std::mutex();
  return *mutex;
}
std::vector<Entry>& Entries() {
  static auto* entries = new std::vector<Entry>();
  return *entries;
}

// Per thread, so marking one leaves the names noted on others without the prefix.
thread_local bool t_warmUpThread = false;

void Report() {
  std::lock_guard<std::mutex> lock(Mutex());
  std::string line = "brimora-vulkan: trace_ms";
  // A longer item is cut to 159 characters, not overrun.
  char item[160];
  for (const Entry& e : Entries()) {
    std::snprintf(item, sizeof item, " %s@%.1f+%.1f", e.name.c_str(), e.begin, e.end - e.begin);
    line += item;
  }
  std::fprintf(stderr, "%s\n", line.c_str());
}

}  // namespace

bool Enabled() {
  // Read once: later changes to the variable have no effect.
  static const bool enabled = [] {
    const char* flag = std::getenv("BRIMORA_PLATFORM_STATS");
    return flag != nullptr && flag[0] != '\0';
  }();
  return enabled;
}

double NowMs() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<double>(now.tv_sec) * 1000.0 + static_cast<double>(now.tv_nsec) / 1.0e6;
}

void MarkWarmUpThread() { t_warmUpThread = true; }

void Note(const char* name, double beginMs, double endMs) {
  if (!Enabled()) return;
  std::string full = t_warmUpThread ? std::string("warmup.") + name : std::string(name);
  std::lock_guard<std::mutex> lock(Mutex());
  static bool registered = false;
  if (!registered) {
    registered = true;
    std::atexit(Report);
  }
  for (const Entry& e : Entries()) {
    if (e.name == full) return;
  }
  Entries().push_back({full, beginMs, endMs});
}

}  // namespace brimora::vk::trace
