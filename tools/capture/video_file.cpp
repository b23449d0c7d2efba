#include "video_file.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <system_error>
#include <vector>

#ifdef _WIN32
#include <process.h>
#else
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
extern char** environ;
#endif

#include "output_file.h"

namespace fs = std::filesystem;

namespace {

#ifdef _WIN32
constexpr char kPathSeparator = ';';
const char* const kFfmpegName = "ffmpeg.exe";
#else
constexpr char kPathSeparator = ':';
const char* const kFfmpegName = "ffmpeg";
#endif

// Paths handed to ffmpeg are absolute, so that no name can be taken for an
// option (a leading '-') or a protocol ("name:").
std::string AbsolutePath(const std::string& path) {
  std::error_code ec;
  const fs::path absolute = fs::absolute(path, ec);
  return ec ? path : absolute.lexically_normal().string();
}

// The image-sequence input reads '%' as the start of a number pattern.
std::string EscapePercent(const std::string& text) {
  std::string out;
  for (char c : text) {
    out += c;
    if (c == '%') out += '%';
  }
  return out;
}

// Runs the program with the arguments and returns its exit status, or -1 if it
// could not be started or did not exit normally.
int RunProgram(const std::vector<std::string>& args) {
  std::vector<char*> argv;
  for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);
#ifdef _WIN32
  const intptr_t status = _spawnv(_P_WAIT, argv[0], argv.data());
  return status < 0 ? -1 : static_cast<int>(status);
#else
  pid_t pid = 0;
  if (posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) return -1;
  int status = 0;
  while (waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return -1;
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
#endif
}

}  // namespace

std::string FindFfmpeg() {
  const char* path = std::getenv("PATH");
  if (path == nullptr) return "";
  const std::string dirs = path;
  size_t start = 0;
  while (start <= dirs.size()) {
    size_t end = dirs.find(kPathSeparator, start);
    if (end == std::string::npos) end = dirs.size();
    const std::string dir = dirs.substr(start, end - start);
    start = end + 1;
    if (dir.empty()) continue;
    const fs::path candidate = fs::path(dir) / kFfmpegName;
    std::error_code ec;
    if (!fs::is_regular_file(candidate, ec)) continue;
#ifndef _WIN32
    if (access(candidate.c_str(), X_OK) != 0) continue;
#endif
    return candidate.string();
  }
  return "";
}

bool WriteVideoFile(const VideoJob& job, std::string* error) {
  std::error_code ec;
  // A device, FIFO or standard output ("-") is written in place, as a
  // fragmented MP4 that needs no seeking back; anything else is written to a
  // temporary file beside the target and renamed over it once ffmpeg succeeded.
  const bool inPlace = IsInPlaceTarget(job.output);
  const std::string output = job.output == "-" ? "pipe:1" : AbsolutePath(job.output);
  std::string temp;
  if (!inPlace && !CreateTemporaryBeside(output, &temp, error)) return false;
  const std::string pattern = (fs::path(EscapePercent(AbsolutePath(job.framesDir))) / "frame_%05d.png").string();
  char lead[32];
  std::snprintf(lead, sizeof lead, "%.6f", job.musicLeadSeconds);
  // The video ends with its last frame: the music (which covers the frames in
  // whole blocks, so it runs a little longer) and any later frame files in
  // the folder are cut there. A frame-count limit or -shortest would end the
  // whole file as soon as the video got there, before the audio caught up.
  char duration[32];
  std::snprintf(duration, sizeof duration, "%.6f", static_cast<double>(job.frameCount) / job.fps);
  const std::vector<std::string> args = {
      job.ffmpeg, "-hide_banner", "-loglevel", "error", "-nostdin", "-y",
      "-framerate", std::to_string(job.fps), "-start_number", std::to_string(job.firstFrame),
      "-f", "image2", "-i", pattern,
      "-ss", lead, "-i", AbsolutePath(job.music),
      "-map", "0:v:0", "-map", "1:a:0",
      "-c:v", "libx264", "-preset", "medium", "-crf", "18", "-pix_fmt", "yuv420p",
      "-c:a", "aac", "-b:a", "192k", "-t", duration,
      "-movflags", inPlace ? "+frag_keyframe+empty_moov" : "+faststart", "-f", "mp4", inPlace ? output : temp};
  const int status = RunProgram(args);
  if (status != 0) {
    if (!inPlace) fs::remove(temp, ec);
    *error = status < 0 ? "cannot run " + job.ffmpeg
                        : "ffmpeg failed (exit status " + std::to_string(status) + ") making " + job.output;
    return false;
  }
  if (inPlace) return true;
  fs::rename(temp, output, ec);
  if (ec) {
    fs::remove(temp, ec);
    *error = "cannot create " + job.output + ": " + ec.message();
    return false;
  }
  return true;
}
