// brimora-capture: the demo rendered offline, deterministically, to PNG frames,
// the music to a WAV file and, with ffmpeg, both to an MP4.
//
// Frame k at N frames per second shows the demo as it would have drawn a frame
// floor(k * 1000 / N) ms after start: the frame clock, the shader programs,
// the scene and the module player are the program's own.
#include <atomic>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "brimora_version.h"
#include "capture_music.h"
#include "capture_options.h"
#include "capture_span.h"
#include "offscreen_renderer.h"
#include "output_file.h"
#include "png_file.h"
#include "progress.h"
#include "video_file.h"

namespace {

// Raised by SIGINT or SIGTERM, which may be handled on any thread of the
// process (the Vulkan driver's among them): an atomic, lock-free so that the
// handler may set it, rather than volatile sig_atomic_t, which is safe only
// for a handler on the thread that reads it.
std::atomic<int> g_Interrupted{0};
static_assert(std::atomic<int>::is_always_lock_free, "the signal handler's flag must be lock-free");

void OnInterrupt(int) { g_Interrupted = 1; }

int Fail(const std::string& text) {
  std::fprintf(stderr, "brimora-capture: %s\n", text.c_str());
  return 1;
}

std::string FrameFileName(const std::string& folder, int64_t frame) {
  char name[32];
  std::snprintf(name, sizeof name, "frame_%05lld.png", static_cast<long long>(frame));
  return (std::filesystem::path(folder) / name).string();
}

// Renders the frames; true when all were written.
bool CaptureFrames(const CaptureOptions& options, std::string* error) {
  if (!StartOffscreenRenderer(options.width, options.height, error)) {
    StopOffscreenRenderer();
    return false;
  }
  std::vector<unsigned char> rgba(static_cast<size_t>(options.width) * static_cast<size_t>(options.height) * 4);
  CaptureClock clock;
  clock.fps = options.fps;
  clock.width = options.width;
  clock.height = options.height;

  Progress progress;
  const int64_t total = options.lastFrame - options.firstFrame + 1;
  StartProgress(&progress, total);
  bool ok = true;
  for (int64_t frame = options.firstFrame; ok && frame <= options.lastFrame; ++frame) {
    if (g_Interrupted.load() != 0) {
      *error = "interrupted";
      ok = false;
      break;
    }
    const FrameConstants constants = CaptureFrameConstants(&clock, frame);
    ok = RenderOffscreenFrame(constants, rgba.data(), error) &&
         WritePngFile(FrameFileName(options.outDir, frame), rgba.data(), options.width, options.height, error);
    if (ok) ShowProgress(progress, frame - options.firstFrame + 1);
  }
  EndProgress(progress);
  StopOffscreenRenderer();
  return ok;
}

}  // namespace

int main(int argc, char** argv) {
#ifndef _WIN32
  // On Linux the window functions are SDL's. The capture's window is never
  // shown and only lends its client size, so SDL's offscreen video driver
  // serves, and it needs no display. A driver the user chose is kept.
  setenv("SDL_VIDEODRIVER", "offscreen", 0);
  // Mesa's device-selection Vulkan layer looks for a Wayland display and, on
  // a machine without one, says so on standard error; the capture chooses
  // its device without it and keeps quiet.
  setenv("NODEVICE_SELECT", "1", 0);
#endif
  CaptureOptions options;
  const std::string argError = ParseCaptureArgs(argc, argv, &options);
  if (!argError.empty()) {
    std::fprintf(stderr, "brimora-capture: %s\n%s", argError.c_str(), kCaptureUsage);
    return 2;
  }
  if (options.help) {
    std::fputs(kCaptureUsage, stdout);
    return 0;
  }
  if (options.version) {
    std::puts("brimora-capture " BRIMORA_VERSION);
    return 0;
  }

  VideoJob video;
  if (!options.mp4.empty()) {
    video.ffmpeg = FindFfmpeg();
    if (video.ffmpeg.empty()) {
      return Fail("--mp4 needs the ffmpeg program, which was not found on PATH "
                  "(on Debian: apt-get install ffmpeg); nothing was rendered");
    }
  }

  std::string error;
  if (!PrepareOutputFolder(options.outDir, &error)) return Fail(error);

  std::signal(SIGINT, OnInterrupt);
  std::signal(SIGTERM, OnInterrupt);

  const MusicSpan span = MusicSpanForFrames(options.firstFrame, options.lastFrame, options.fps);
  const std::string music = (std::filesystem::path(options.outDir) / "music.wav").string();
  if (!WriteCaptureMusic(music, span, &error)) return Fail(error);
  if (!CaptureFrames(options, &error)) return Fail(error);

  if (!options.mp4.empty()) {
    video.framesDir = options.outDir;
    video.firstFrame = options.firstFrame;
    video.frameCount = options.lastFrame - options.firstFrame + 1;
    video.fps = options.fps;
    video.music = music;
    video.musicLeadSeconds = span.leadSeconds;
    video.output = options.mp4;
    if (!WriteVideoFile(video, &error)) return Fail(error);
  }
  return 0;
}
