/*
 * Collects one run's frame times and start-up spans as other code notes them, and prints them at
 * process exit. Box answers, draws and Presents update atomics without a lock, whether or not
 * reporting is on; spans go into a list guarded by a mutex and are dropped when it is off.
 * Registering the sources also arranges the exit report, so with reporting on it has to come
 * before the first noted figure, or the process aborts. The report reads the atomics, asks the
 * registered source for the sound totals, then walks the span list.
 */
#include "run_stats.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <mutex>
#include <string>
#include <vector>

namespace brimora::stats {
namespace {

// --- frames ---
// Noted from several threads (boxes on the audio thread, Present on the main
// thread), read at exit.
std::atomic<bool> g_answered{false};
std::atomic<double> g_answerMs{0.0};
std::atomic<bool> g_firstDrawNoted{false};
std::atomic<double> g_firstDrawMs{0.0};
std::atomic<uint32_t> g_presents{0};
std::atomic<double> g_firstPresentMs{0.0};
std::atomic<double> g_lastPresentMs{0.0};

long SinceAnswer(double ms) { return static_cast<long>(ms - g_answerMs.load()); }

// --- spans ---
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
// Callers hold Mutex() while they use the list.
std::vector<Entry>& Entries() {
  static auto* entries = new std::vector<Entry>();
  return *entries;
}

thread_local bool t_warmUpThread = false;

// --- the sources ---
// Written once, at start-up, before anything reads them.
ReportSources g_sources{};
std::atomic<bool> g_registered{false};
std::once_flag g_registration;

[[noreturn]] void MissingSource(const char* entry) {
  std::fprintf(stderr, "brimora: stats::ReportSources: %s is not registered\n", entry);
  std::fflush(stderr);
  std::abort();
}

// A figure noted while measuring needs the sources the report will read.
void RequireSources() {
  // Relaxed is enough: only the flag is tested here, and g_sources isn't read.
  if (!g_registered.load(std::memory_order_relaxed)) MissingSource("SoundTotals");
}

void Report() {
  if (g_answered.load()) {
    uint32_t frames = g_presents.load();
    double span = g_lastPresentMs.load() - g_firstPresentMs.load();
    // Four Presents spread over 60 ms have three gaps, giving 3 * 1000 / 60 = 50 frames a second.
    // Fewer than two Presents, or no time between them, gives 0 rather than a division by zero.
    double fps = frames >= 2 && span > 0.0 ? (frames - 1) * 1000.0 / span : 0.0;
    std::fprintf(stderr,
                 "brimora-frames: first_frame_count_ms=%ld first_frame_presented_ms=%ld frames=%u "
                 "frames_per_second=%.3f\n",
                 g_firstDrawNoted.load() ? SinceAnswer(g_firstDrawMs.load()) : -1L,
                 frames >= 1 ? SinceAnswer(g_firstPresentMs.load()) : -1L, frames, fps);
  }
  SoundTotals sound{};
  if (g_sources.SoundTotals(&sound)) {
    std::fprintf(stderr,
                 "brimora-sound: callbacks=%llu frames_played=%llu underruns=%llu "
                 "silent_frames=%llu\n",
                 static_cast<unsigned long long>(sound.callbacks),
                 static_cast<unsigned long long>(sound.framesPlayed),
                 static_cast<unsigned long long>(sound.underruns),
                 static_cast<unsigned long long>(sound.silentFrames));
  }
  std::lock_guard<std::mutex> lock(Mutex());
  if (Entries().empty()) return;
  std::string line = "brimora-startup: trace_ms";
  // A name too long for this buffer is cut off by snprintf, not written past the end.
  char item[160];
  for (const Entry& e : Entries()) {
    std::snprintf(item, sizeof item, " %s@%.1f+%.1f", e.name.c_str(), e.begin, e.end - e.begin);
    line += item;
  }
  std::fprintf(stderr, "%s\n", line.c_str());
}

}  // namespace

void RegisterReportSources(const ReportSources& sources) {
  // Checked ahead of call_once, so an incomplete table ends the process even when a good one is
  // already registered.
  if (sources.SoundTotals == nullptr) MissingSource("SoundTotals");
  std::call_once(g_registration, [&sources] {
    g_sources = sources;
    g_registered.store(true);
    // Registered at start-up, before the layer adds its first exit step, the
    // report runs after every step at exit (exit_steps.h): the devices have
    // stopped by then.
    if (Enabled()) std::atexit(Report);
  });
}

bool Enabled() {
  // Read once: changing the variable after the first call has no effect.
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

void NoteBoxAnswered() {
  if (Enabled()) RequireSources();
  if (g_presents.load() != 0) return;
  g_answerMs.store(NowMs());
  // Drops a draw made before this answer; with a draw at 100 ms and an answer at 300 ms, the
  // report would otherwise show -200.
  g_firstDrawNoted.store(false);
  g_answered.store(true);
}

void NoteDraw() {
  if (Enabled()) RequireSources();
  if (g_firstDrawNoted.load(std::memory_order_relaxed) || g_presents.load() != 0) return;
  g_firstDrawMs.store(NowMs());
  g_firstDrawNoted.store(true);
}

void NotePresented() {
  if (Enabled()) RequireSources();
  double now = NowMs();
  // Stored before the count rises, so a thread that sees a non-zero count also finds the first
  // time set.
  if (g_presents.load() == 0) g_firstPresentMs.store(now);
  g_lastPresentMs.store(now);
  g_presents.fetch_add(1);
}

uint32_t FramesPresented() { return g_presents.load(); }

int32_t FirstFramePresentedMs() {
  if (!g_answered.load() || g_presents.load() == 0) return -1;
  return static_cast<int32_t>(SinceAnswer(g_firstPresentMs.load()));
}

void MarkWarmUpThread() { t_warmUpThread = true; }

void Note(const char* name, double beginMs, double endMs) {
  if (!Enabled()) return;
  RequireSources();
  std::string full = t_warmUpThread ? std::string("warmup.") + name : std::string(name);
  // The search and the insertion share one lock, or two threads could both add the same name. The
  // prefix is part of the name compared, so device and warmup.device are both kept.
  std::lock_guard<std::mutex> lock(Mutex());
  for (const Entry& e : Entries()) {
    if (e.name == full) return;
  }
  Entries().push_back({full, beginMs, endMs});
}

}  // namespace brimora::stats
