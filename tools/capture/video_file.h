// The optional MP4 of a capture, made by the ffmpeg program from the PNG frames
// and the WAV.
#ifndef BRIMORA_TOOLS_CAPTURE_VIDEO_FILE_H
#define BRIMORA_TOOLS_CAPTURE_VIDEO_FILE_H

#include <cstdint>
#include <string>

// The full path of the ffmpeg program found on PATH, or "" if there is none.
std::string FindFfmpeg();

struct VideoJob {
  std::string ffmpeg;
  std::string framesDir;   // holds frame_NNNNN.png
  int64_t firstFrame = 0;  // number of the first frame file
  int64_t frameCount = 0;
  int32_t fps = 30;
  std::string music;          // the WAV
  double musicLeadSeconds = 0.0;  // music before the first frame, skipped
  std::string output;         // the MP4
};

// Runs ffmpeg (with an argument vector, no shell) to encode H.264 + AAC into a
// temporary file beside job.output, renamed into place when ffmpeg succeeded;
// "-" (standard output) and an existing device or FIFO are written in place.
bool WriteVideoFile(const VideoJob& job, std::string* error);

#endif
