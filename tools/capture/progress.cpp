/*
 * Draws a progress bar on standard error by rewriting one line in place. StartProgress decides
 * once whether standard error is a terminal, and the later calls obey that flag, so redirected
 * output gets no control characters. ProgressLine works from its arguments alone and reads no
 * clock.
 */
#include "progress.h"

#include <cstdio>

#ifdef _WIN32
#include <io.h>
#define BRIMORA_ISATTY _isatty
#define BRIMORA_FILENO _fileno
#else
#include <unistd.h>
#define BRIMORA_ISATTY isatty
#define BRIMORA_FILENO fileno
#endif

namespace {

// Rounds to the nearest second: 59.6 gives 1:00, and 3661 gives 1:01:01.
std::string Clock(double seconds) {
  const long long s = static_cast<long long>(seconds + 0.5);
  char text[32];
  if (s >= 3600) {
    std::snprintf(text, sizeof text, "%lld:%02lld:%02lld", s / 3600, s / 60 % 60, s % 60);
  } else {
    std::snprintf(text, sizeof text, "%lld:%02lld", s / 60, s % 60);
  }
  return text;
}

}  // namespace

std::string ProgressLine(int64_t done, int64_t total, double elapsedSeconds, int barWidth) {
  // Multiplies before dividing, as done / total alone would be 0 until the end: 35 of 100 at width
  // 20 fills 7. Needs done <= total, or the number of dots turns negative.
  const int filled = total > 0 ? static_cast<int>(done * barWidth / total) : barWidth;
  std::string line = "[" + std::string(static_cast<size_t>(filled), '#') +
                     std::string(static_cast<size_t>(barWidth - filled), '.') + "] ";
  char text[96];
  std::snprintf(text, sizeof text, "%lld/%lld frames", static_cast<long long>(done), static_cast<long long>(total));
  line += text;
  // Before the first frame there is no rate to divide by.
  if (done > 0 && elapsedSeconds > 0.0) {
    const double rate = static_cast<double>(done) / elapsedSeconds;
    std::snprintf(text, sizeof text, "  %.2f fps  ", rate);
    line += text;
    // With 35 of 100 done at 2.41 fps, 65 / 2.41 is about 27 seconds.
    line += Clock(static_cast<double>(total - done) / rate) + " left";
  }
  return line;
}

void StartProgress(Progress* progress, int64_t total) {
  progress->enabled = BRIMORA_ISATTY(BRIMORA_FILENO(stderr)) != 0;
  progress->total = total;
  progress->start = std::chrono::steady_clock::now();
  ShowProgress(*progress, 0);
}

void ShowProgress(const Progress& progress, int64_t done) {
  if (!progress.enabled) return;
  const double elapsed =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - progress.start).count();
  // Clear to the end of the line: the line can get shorter.
  std::fprintf(stderr, "\r%s\x1b[K", ProgressLine(done, progress.total, elapsed, 30).c_str());
  std::fflush(stderr);
}

void EndProgress(const Progress& progress) {
  if (progress.enabled) std::fputc('\n', stderr);
}
