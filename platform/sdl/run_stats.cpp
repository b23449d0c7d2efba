// Timings of one run, written to standard error at exit when the environment
// variable BRIMORA_PLATFORM_STATS is set (non-empty). They measure start-up
// as the user sees it: from the answer to the last message box before the
// first key-state query (the program reads its clock right after the answer)
// to that first query, which the frame loop makes just before it reads the
// clock for its first frame (so this is the first frame's `count`), and to
// the second query, made once the first frame has been drawn and presented.
// Every later query is one more frame: the frame rate from the first query
// to the last is reported too.
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <mutex>

#include "sdl_internal.h"

namespace brimora::sdl {
namespace {

std::atomic<bool> g_answered{false};
std::atomic<DWORD> g_answerMs{0};
std::atomic<int> g_queries{0};
std::atomic<DWORD> g_firstQueryMs{0};
std::atomic<DWORD> g_secondQueryMs{0};
std::atomic<DWORD> g_lastQueryMs{0};

void Report() {
  if (!g_answered.load()) return;
  DWORD answer = g_answerMs.load();
  int queries = g_queries.load();
  // Frames drawn between the first query and the last, per second.
  DWORD span = g_lastQueryMs.load() - g_firstQueryMs.load();
  double fps = queries >= 2 && span > 0 ? (queries - 1) * 1000.0 / span : 0.0;
  std::fprintf(stderr,
               "brimora-sdl: first_frame_count_ms=%ld first_frame_presented_ms=%ld frames=%d "
               "frames_per_second=%.3f\n",
               queries >= 1 ? static_cast<long>(g_firstQueryMs.load() - answer) : -1L,
               queries >= 2 ? static_cast<long>(g_secondQueryMs.load() - answer) : -1L,
               queries >= 1 ? queries - 1 : 0, fps);
}

void RegisterReport() {
  static std::once_flag once;
  std::call_once(once, [] {
    const char* flag = std::getenv("BRIMORA_PLATFORM_STATS");
    if (flag != nullptr && flag[0] != '\0') std::atexit(Report);
  });
}

}  // namespace

void NoteBoxAnswered() {
  if (g_queries.load() != 0) return;  // only boxes before the frame loop count
  RegisterReport();
  g_answerMs.store(Milliseconds());
  g_answered.store(true);
}

void NoteKeyQuery() {
  int n = g_queries.load();
  DWORD now = Milliseconds();
  if (n == 0) g_firstQueryMs.store(now);
  if (n == 1) g_secondQueryMs.store(now);
  g_lastQueryMs.store(now);
  g_queries.store(n + 1);
}

}  // namespace brimora::sdl
