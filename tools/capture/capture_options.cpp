/*
 * Turns the command line into capture settings in one pass from left to right, stopping at the
 * first error. Small parsers check each number's form and range before it is stored. The length in
 * seconds becomes a frame range only after the pass, because it depends on the frame rate, which
 * may be given later on the line.
 */
#include "capture_options.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>

const char* const kCaptureUsage =
    "usage: brimora-capture [--size 1280x720|1920x1080] [--fps N] [--seconds S | --frames A..B]\n"
    "                       [--out DIR] [--mp4 FILE]\n"
    "       brimora-capture --version | --help\n"
    "  --size WxH      picture size, 1280x720 (default) or 1920x1080\n"
    "  --fps N         frames per second of the capture, 1 to 240 (default 30)\n"
    "  --seconds S     capture the first S seconds (default 5)\n"
    "  --frames A..B   capture frames A to B, both included (frame k shows the demo\n"
    "                  floor(k*1000/N) ms after its start)\n"
    "  --out DIR       folder for frame_00000.png ... and music.wav (default: capture)\n"
    "  --mp4 FILE      also write an H.264 video with the music (needs the ffmpeg program)\n"
    "  --version       print the version and exit\n"
    "  -h, --help      print this help and exit\n";

namespace {

// The largest capture: a day of frames keeps every clock reading far below
// 2^32 ms and every count inside int32.
constexpr int64_t kMaxFrameIndex = 24LL * 3600 * 240;

// Demanding a digit first shuts out the leading spaces and signs that strtoll would accept. *value
// is written only on success.
bool ParseInt(const char* text, int64_t low, int64_t high, int64_t* value) {
  if (text == nullptr || *text < '0' || *text > '9') return false;
  char* end = nullptr;
  errno = 0;
  const long long v = std::strtoll(text, &end, 10);
  // errno catches overflow, and the end pointer catches trailing text such as "30x".
  if (errno != 0 || *end != '\0' || v < low || v > high) return false;
  *value = v;
  return true;
}

// "A..B" with A <= B.
bool ParseFrameRange(const char* text, int64_t* first, int64_t* last) {
  if (text == nullptr) return false;
  // The first ".." splits the text: "3..7" gives "3" and "7", while "3...7" leaves ".7", which
  // ParseInt refuses. An empty side fails there too.
  const char* dots = std::strstr(text, "..");
  if (dots == nullptr) return false;
  const std::string a(text, dots);
  if (!ParseInt(a.c_str(), 0, kMaxFrameIndex, first)) return false;
  if (!ParseInt(dots + 2, 0, kMaxFrameIndex, last)) return false;
  // Both outputs are already stored when a reversed range such as "7..3" is refused, so they mean
  // nothing after false.
  return *first <= *last;
}

bool ParseSeconds(const char* text, double* seconds) {
  if (text == nullptr || *text == '\0' || *text == '-' || *text == '+') return false;
  char* end = nullptr;
  errno = 0;
  const double v = std::strtod(text, &end);
  // strtod also reads "inf" and "nan", hence the isfinite test.
  if (errno != 0 || *end != '\0' || !std::isfinite(v) || v <= 0.0 || v > 24.0 * 3600.0) return false;
  *seconds = v;
  return true;
}

}  // namespace

// Options are stored as they are read, so after an error *options may be partly filled.
std::string ParseCaptureArgs(int argc, const char* const* argv, CaptureOptions* options) {
  double seconds = 5.0;
  bool haveSeconds = false;
  bool haveFrames = false;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    const char* value = i + 1 < argc ? argv[i + 1] : nullptr;
    if (arg == "-h" || arg == "--help") {
      options->help = true;
      return "";
    }
    if (arg == "--version") {
      options->version = true;
      return "";
    }
    // Checked before the value, so a misspelt last argument is reported as unknown, not as lacking
    // a value.
    if (arg != "--size" && arg != "--fps" && arg != "--seconds" && arg != "--frames" && arg != "--out" &&
        arg != "--mp4") {
      return "unknown argument '" + arg + "'";
    }
    if (value == nullptr) return arg + " needs a value";
    // The next argument is consumed whatever it looks like: "--out --fps" names a folder "--fps".
    ++i;
    if (arg == "--size") {
      const std::string size = value;
      if (size == "1280x720") {
        options->width = 1280;
        options->height = 720;
      } else if (size == "1920x1080") {
        options->width = 1920;
        options->height = 1080;
      } else {
        return "--size must be 1280x720 or 1920x1080, not '" + size + "'";
      }
    } else if (arg == "--fps") {
      int64_t fps = 0;
      // The lower bound of 1 matters beyond this parser: the capture clock divides by fps.
      if (!ParseInt(value, 1, 240, &fps)) return "--fps must be a whole number from 1 to 240, not '" + std::string(value) + "'";
      options->fps = static_cast<int32_t>(fps);
    } else if (arg == "--seconds") {
      // Each of the two options checks the other's flag, so the pair is refused in either order.
      // Repeating the same option is allowed, and the last one wins.
      if (haveFrames) return "give either --seconds or --frames, not both";
      if (!ParseSeconds(value, &seconds)) return "--seconds must be a number above 0 (at most a day), not '" + std::string(value) + "'";
      haveSeconds = true;
    } else if (arg == "--frames") {
      if (haveSeconds) return "give either --seconds or --frames, not both";
      if (!ParseFrameRange(value, &options->firstFrame, &options->lastFrame)) {
        return "--frames must be A..B with whole numbers 0 <= A <= B, not '" + std::string(value) + "'";
      }
      haveFrames = true;
    } else if (arg == "--out") {
      if (*value == '\0') return "--out needs a folder name";
      options->outDir = value;
    } else {
      if (*value == '\0') return "--mp4 needs a file name";
      options->mp4 = value;
    }
  }
  if (!haveFrames) {
    // S seconds are the frames whose instants lie before S: ceil(S * fps).
    const double frames = std::ceil(seconds * options->fps - 1e-9);
    // At 30 fps, 2.5 s gives 75 frames, 0 to 74, and 0.05 s gives 1.5, rounded up to frames 0 and
    // 1. The small subtraction stops a product that rounding left just above a whole number from
    // adding a frame.
    options->firstFrame = 0;
    // A tiny S can bring the count down to 0; raising it to 1 keeps lastFrame from becoming -1.
    options->lastFrame = static_cast<int64_t>(frames < 1.0 ? 1.0 : frames) - 1;
    if (options->lastFrame > kMaxFrameIndex) return "--seconds gives too many frames";
  }
  return "";
}
