// A one-line progress bar on the terminal: frames done, rate and time left.
#ifndef BRIMORA_TOOLS_CAPTURE_PROGRESS_H
#define BRIMORA_TOOLS_CAPTURE_PROGRESS_H

#include <chrono>
#include <cstdint>
#include <string>

struct Progress {
  bool enabled = false;  // standard error is a terminal
  int64_t total = 0;
  std::chrono::steady_clock::time_point start;
};

void StartProgress(Progress* progress, int64_t total);
// Redraws the bar after `done` frames.
void ShowProgress(const Progress& progress, int64_t done);
// Ends the bar's line (the bar stays, with its final figures).
void EndProgress(const Progress& progress);

// The bar's text, e.g. "[#######.............]  35/100 frames  2.41 fps  0:27 left".
std::string ProgressLine(int64_t done, int64_t total, double elapsedSeconds, int barWidth);

#endif
