// brimora-modplay: plays a module (the carried one or a file) aloud, or
// renders it to a WAV or raw PCM file, through the program's own player:
// FillAudioBlock, block after block, 44,100 Hz 16-bit stereo.
//
// Playing stops when the song comes back to an order position it has already
// played (--loop N plays N more passes), or after --seconds S.
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "brimora_version.h"
#include "live_playback.h"
#include "module_file.h"
#include "output_file.h"
#include "player.h"
#include "song_end.h"
#include "wav_file.h"

extern const unsigned char g_CarriedModule[];
extern const unsigned long g_CarriedModuleSize;

namespace {

const char* const kUsage =
    "usage: brimora-modplay [IN.mod] [-o OUT.wav|-] [--raw] [--seconds S] [--loop N]\n"
    "                       [--timeline OUT.tsv] [--info] [--version] [--help]\n"
    "  IN.mod             module to play (default: the module the program carries)\n"
    "  -o OUT.wav         render to a file instead of playing aloud (44100 Hz, 16-bit stereo\n"
    "                     WAV); - writes to standard output\n"
    "  --raw              write bare little-endian interleaved samples instead of WAV\n"
    "  --seconds S        stop after S seconds (whole 480-frame blocks) at the latest\n"
    "  --loop N           play N more passes after the song first comes back (default 0)\n"
    "  --timeline OUT.tsv write one line per tick: frame, orderPosition, row, tick, speed, tempo\n"
    "  --info             print the module's header, samples and duration, and play nothing\n"
    "  --version          print the version\n"
    "  --help             print this text\n"
    "Playing stops when the song comes back to an order position it has already played.\n"
    "Keys while playing aloud in a terminal: space pauses and resumes, left and right go to\n"
    "the previous and next order position, q or Ctrl+C quits.\n";

// Every output stays within what one WAV file can hold.
constexpr int64_t kMaxFrames = static_cast<int64_t>(kWavMaxDataBytes / 4) / kBlockFrames * kBlockFrames;

struct Options {
  std::string input;
  std::string output;
  std::string timeline;
  double seconds = 0.0;  // 0: until the song ends
  int loops = 0;
  bool raw = false;
  bool info = false;
  bool version = false;
  bool help = false;
};

int Fail(const std::string& text) {
  std::fprintf(stderr, "brimora-modplay: %s\n", text.c_str());
  return 1;
}

bool ParseSeconds(const char* text, double* seconds) {
  char* end = nullptr;
  errno = 0;
  const double v = std::strtod(text, &end);
  if (errno != 0 || end == text || *end != 0 || !std::isfinite(v) || v <= 0.0 || v > 20000.0) return false;
  *seconds = v;
  return true;
}

bool ParseLoops(const char* text, int* loops) {
  char* end = nullptr;
  errno = 0;
  const long v = std::strtol(text, &end, 10);
  if (errno != 0 || end == text || *end != 0 || v < 0 || v > 10000) return false;
  *loops = static_cast<int>(v);
  return true;
}

// Returns an empty string on success, else the error.
std::string ParseArgs(int argc, char** argv, Options* opt) {
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    auto value = [&]() -> const char* { return i + 1 < argc ? argv[++i] : nullptr; };
    if (a == "-o") {
      const char* v = value();
      if (v == nullptr || *v == 0) return "-o needs a file name (or - for standard output)";
      opt->output = v;
    } else if (a == "--seconds") {
      const char* v = value();
      if (v == nullptr || !ParseSeconds(v, &opt->seconds))
        return "--seconds needs a number of seconds above 0 and at most 20000";
    } else if (a == "--loop") {
      const char* v = value();
      if (v == nullptr || !ParseLoops(v, &opt->loops)) return "--loop needs a whole number from 0 to 10000";
    } else if (a == "--raw") {
      opt->raw = true;
    } else if (a == "--timeline") {
      const char* v = value();
      if (v == nullptr || *v == 0) return "--timeline needs a file name";
      opt->timeline = v;
    } else if (a == "--info") {
      opt->info = true;
    } else if (a == "--version") {
      opt->version = true;
    } else if (a == "-h" || a == "--help") {
      opt->help = true;
    } else if (!a.empty() && a[0] == '-' && a != "-") {
      return "unknown option " + a;
    } else if (opt->input.empty()) {
      opt->input = a;
    } else {
      return "more than one input module given";
    }
  }
  if (opt->raw && opt->output.empty()) return "--raw needs -o";
  return "";
}

std::string Duration(int64_t frames) {
  const double seconds = static_cast<double>(frames) / kOutputRate;
  const int64_t whole = static_cast<int64_t>(seconds);
  char text[48];
  std::snprintf(text, sizeof text, "%lld:%06.3f", static_cast<long long>(whole / 60),
                seconds - static_cast<double>(whole / 60 * 60));
  return text;
}

std::string LayoutText(const std::vector<unsigned char>& image) {
  const PlayerState& p = g_PlayerState;
  if (p.sampleSlotCount == 32) return "31 samples, tag " + std::string(image.begin() + 1080, image.begin() + 1084);
  return "15 samples (no tag)";
}

void PrintHeader(std::FILE* out, const std::string& source, const std::vector<unsigned char>& image) {
  const PlayerState& p = g_PlayerState;
  std::fprintf(out, "module:   %s\n", source.c_str());
  std::fprintf(out, "title:    %s\n", p.title);
  std::fprintf(out, "layout:   %s\n", LayoutText(image).c_str());
  std::fprintf(out, "channels: %d\n", p.channelCount);
  std::fprintf(out, "song:     %d positions, %d patterns\n", p.songLength, p.patternCount);
}

void PrintInfo(const std::string& source, const std::vector<unsigned char>& image, const SongScan& scan,
               int passes) {
  const PlayerState& p = g_PlayerState;
  PrintHeader(stdout, source, image);
  if (scan.ended) {
    std::printf("duration: %s%s\n", Duration(scan.endFrame).c_str(),
                passes > 1 ? (" (" + std::to_string(passes) + " passes)").c_str() : "");
  } else {
    std::printf("duration: more than %s (the song does not come back to a position it played)\n",
                Duration(scan.endFrame).c_str());
  }
  std::printf("samples:\n  %2s  %-22s  %6s  %10s  %11s  %8s  %6s\n", "#", "name", "length", "loop start",
              "loop length", "finetune", "volume");
  for (int32_t s = 1; s < p.sampleSlotCount; ++s) {
    const ModuleSample& smp = p.samples[s];
    std::printf("  %2d  %-22s  %6d  %10d  %11d  %8d  %6d\n", s, smp.name, smp.length, smp.loopStart,
                smp.loopLength, smp.fineTune, smp.volume);
  }
}

// ---- Rendering to a file --------------------------------------------------------

struct Timeline {
  OutputFile file;
  int64_t blockFirstFrame = 0;
  int64_t endFrame = 0;
};
Timeline g_Timeline;

void WriteTimelineLine(int64_t frame) {
  const PlayerState& p = g_PlayerState;
  if (g_Timeline.file.file == nullptr || frame >= g_Timeline.endFrame) return;
  std::fprintf(g_Timeline.file.file, "%lld\t%d\t%d\t%d\t%d\t%d\n", static_cast<long long>(frame), p.orderPosition,
               p.row, p.tick, p.speed, p.tempo);
}

void TimelineHook(int32_t frameInBlock) { WriteTimelineLine(g_Timeline.blockFirstFrame + frameInBlock); }

bool OpenTimeline(const std::string& path, int64_t endFrame, std::string* error) {
  if (!OpenOutputFile(path, &g_Timeline.file, error)) return false;
  g_Timeline.endFrame = endFrame;
  std::fputs("frame\torderPosition\trow\ttick\tspeed\ttempo\n", g_Timeline.file.file);
  return true;
}

int RenderToFile(const Options& opt, int64_t frames, bool songEnded, std::FILE* info) {
  std::string error;
  OutputFile audio;
  if (!OpenOutputFile(opt.output, &audio, &error)) return Fail(error);
  if (!opt.timeline.empty() && !OpenTimeline(opt.timeline, frames, &error)) {
    DiscardOutputFile(&audio);
    return Fail(error);
  }
  bool ok = true;
  if (!opt.raw) {
    unsigned char header[kWavHeaderBytes];
    BuildWavHeader(static_cast<uint32_t>(frames * 4), header);
    ok = WriteOutputFile(&audio, header, sizeof header, &error);
  }
  if (g_Timeline.file.file != nullptr) g_TickBoundaryHook = TimelineHook;
  g_PlayerState.playing = 0;
  StartPlayer();
  int16_t block[kBlockSamples];
  unsigned char bytes[kBlockBytes];
  for (int64_t done = 0; ok && done < frames; done += kBlockFrames) {
    g_Timeline.blockFirstFrame = done;
    FillAudioBlock(block);
    const int64_t keep = std::min<int64_t>(kBlockFrames, frames - done);
    EncodeSamplesLE(block, static_cast<size_t>(keep * 2), bytes);
    ok = WriteOutputFile(&audio, bytes, static_cast<size_t>(keep * 4), &error);
  }
  g_TickBoundaryHook = nullptr;
  if (!ok || !CommitOutputFile(&audio, &error)) {
    DiscardOutputFile(&audio);
    DiscardOutputFile(&g_Timeline.file);
    return Fail(error);
  }
  if (g_Timeline.file.file != nullptr && !CommitOutputFile(&g_Timeline.file, &error)) return Fail(error);
  std::fprintf(info, "rendered: %.3f s (%lld frames, %s) -> %s\n", static_cast<double>(frames) / kOutputRate,
               static_cast<long long>(frames), songEnded ? "to the song's end" : "the time limit",
               opt.output == "-" ? "standard output" : opt.output.c_str());
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  Options opt;
  const std::string argError = ParseArgs(argc, argv, &opt);
  if (!argError.empty()) {
    std::fprintf(stderr, "brimora-modplay: %s\n%s", argError.c_str(), kUsage);
    return 2;
  }
  if (opt.help) {
    std::fputs(kUsage, stdout);
    return 0;
  }
  if (opt.version) {
    std::printf("brimora-modplay %s\n", BRIMORA_VERSION);
    return 0;
  }

  std::vector<unsigned char> image;
  std::string source;
  std::string error;
  if (opt.input.empty()) {
    image.assign(g_CarriedModule, g_CarriedModule + g_CarriedModuleSize);
    source = "the carried module";
  } else {
    if (!ReadModuleFile(opt.input, &image, &error)) return Fail(error);
    source = opt.input;
  }
  std::string message;
  if (!LoadModuleImage(image.data(), image.size(), &message)) return Fail(source + ": " + message);
  for (size_t start = 0; start < message.size();) {
    const size_t end = message.find('\n', start);
    std::fprintf(stderr, "brimora-modplay: %s: %s\n", source.c_str(), message.substr(start, end - start).c_str());
    start = end == std::string::npos ? message.size() : end + 1;
  }

  const int passes = 1 + opt.loops;
  const int64_t limit =
      opt.seconds > 0.0
          ? static_cast<int64_t>(std::ceil(opt.seconds * kOutputRate / kBlockFrames)) * kBlockFrames
          : kMaxFrames;
  const SongScan scan = ScanSong(passes, limit);
  if (opt.info) {
    PrintInfo(source, image, scan, passes);
    return 0;
  }

  // With the audio on standard output, everything else goes to standard error.
  std::FILE* info = opt.output == "-" ? stderr : stdout;
  if (opt.output.empty() && !OpenAudioOutput()) return 1;
  PrintHeader(info, source, image);
  int status = 0;
  if (opt.output.empty()) {
    LivePlayback live;
    live.title = g_PlayerState.title;
    live.passes = passes;
    live.limitFrames = opt.seconds > 0.0 ? limit : -1;
    live.scan = &scan;
    if (!opt.timeline.empty()) {
      if (!OpenTimeline(opt.timeline, INT64_MAX, &error)) return Fail(error);
      live.onTick = WriteTimelineLine;
    }
    std::fflush(stdout);
    status = PlayAloud(live);
    if (g_Timeline.file.file != nullptr && !CommitOutputFile(&g_Timeline.file, &error)) status = Fail(error);
  } else {
    status = RenderToFile(opt, scan.endFrame, scan.ended, info);
  }
  ReleaseModule();
  return status;
}
