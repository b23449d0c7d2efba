// Command line of brimora-capture.
#ifndef BRIMORA_TOOLS_CAPTURE_CAPTURE_OPTIONS_H
#define BRIMORA_TOOLS_CAPTURE_CAPTURE_OPTIONS_H

#include <cstdint>
#include <string>

struct CaptureOptions {
  int32_t width = 1280;
  int32_t height = 720;
  int32_t fps = 30;
  // Frames firstFrame..lastFrame, both included. Frame k is the picture the
  // demo would draw floor(k * 1000 / fps) ms after it started.
  int64_t firstFrame = 0;
  int64_t lastFrame = 0;
  std::string outDir = "capture";
  std::string mp4;  // empty: no video
  bool help = false;     // -h, --help: print the usage and exit
  bool version = false;  // --version: print the version and exit
};

extern const char* const kCaptureUsage;

// Fills *options from the arguments (argv[0] is skipped). Returns "" when they
// are sound, otherwise a one-line description of what is wrong. --help and
// --version end the parsing where they stand: what follows them is not read.
std::string ParseCaptureArgs(int argc, const char* const* argv, CaptureOptions* options);

#endif
