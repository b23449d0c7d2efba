// brimora-modplay: plays a module (the carried one or a file) aloud, or
// renders it to a WAV or raw PCM file, through the program's own player:
// FillAudioBlock, block after block, 44,100 Hz 16-bit stereo.
//
// Playing stops when the song comes back to an order position it has already
// played (--loop N plays N more passes), or after --seconds S. Several files
// play one after another.
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>
#include <algorithm>
#include <vector>

#include "brimora_version.h"
#include "display_text.h"
#include "live_playback.h"
#include "module_check.h"
#include "module_file.h"
#include "module_judge.h"
#include "output_file.h"
#include "output_shaping.h"
#include "player.h"
#include "song_end.h"
#include "wav_file.h"

extern const unsigned char g_CarriedModule[];
extern const unsigned long g_CarriedModuleSize;

namespace {

const char* const kUsage =
    "usage: brimora-modplay [IN.mod...] [-o OUT.wav|-] [--raw] [--seconds S] [--loop N]\n"
    "                       [--gain DB] [--stereo PERCENT] [--timeline OUT.tsv] [--info]\n"
    "                       [--check] [--version] [--help]\n"
    "  IN.mod...          modules to play, one after another (default: the module the\n"
    "                     program carries)\n"
    "  -o OUT.wav         render one module to a file instead of playing aloud (44100 Hz,\n"
    "                     16-bit stereo WAV); - writes to standard output (not a terminal)\n"
    "  --raw              write bare little-endian interleaved samples instead of WAV\n"
    "  --seconds S        stop after S seconds at the latest: the last block is cut to end\n"
    "                     at frame S x 44100 (rounded down)\n"
    "  --loop N           play N more passes after the song first comes back (default 0)\n"
    "  --gain DB          change the level by DB decibels (-60 to 30) after the player's mix\n"
    "  --stereo PERCENT   stereo width after the player's mix: 100 its own (default), 0 mono,\n"
    "                     up to 200; samples beyond 16 bits are clipped and counted\n"
    "  --timeline OUT.tsv write one line per tick: frame, orderPosition, row, tick, speed, tempo\n"
    "  --info             print the module's header, samples and duration, and play nothing\n"
    "  --check            list where the demo's player differs from the classic tracker for\n"
    "                     this module, with both durations, and play nothing (status 3 when\n"
    "                     something differs)\n"
    "  --version          print the version\n"
    "  --help             print this text\n"
    "Playing stops when the song comes back to an order position it has already played.\n"
    "Keys while playing aloud in a terminal: space pauses and resumes, left and right go to\n"
    "the previous and next order position (right on the last ends the pass), n and p to the\n"
    "next and previous file, q or Ctrl+C quits.\n";

// Every output stays within what one WAV file can hold.
constexpr int64_t kMaxFrames = static_cast<int64_t>(kWavMaxDataBytes / 4) / kBlockFrames * kBlockFrames;

struct Options {
  std::vector<std::string> inputs;
  std::string output;
  std::string timeline;
  double seconds = 0.0;  // 0: until the song ends
  int loops = 0;
  double gainDb = 0.0;
  int stereoPercent = 100;
  bool raw = false;
  bool info = false;
  bool check = false;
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

bool ParseWhole(const char* text, long lowest, long highest, int* value) {
  char* end = nullptr;
  errno = 0;
  const long v = std::strtol(text, &end, 10);
  if (errno != 0 || end == text || *end != 0 || v < lowest || v > highest) return false;
  *value = static_cast<int>(v);
  return true;
}

bool ParseGain(const char* text, double* db) {
  char* end = nullptr;
  errno = 0;
  const double v = std::strtod(text, &end);
  if (errno != 0 || end == text || *end != 0 || !std::isfinite(v) || v < -60.0 || v > 30.0) return false;
  *db = v;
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
      if (v == nullptr || !ParseWhole(v, 0, 10000, &opt->loops)) return "--loop needs a whole number from 0 to 10000";
    } else if (a == "--gain") {
      const char* v = value();
      if (v == nullptr || !ParseGain(v, &opt->gainDb)) return "--gain needs a number of decibels from -60 to 30";
    } else if (a == "--stereo") {
      const char* v = value();
      if (v == nullptr || !ParseWhole(v, 0, 200, &opt->stereoPercent))
        return "--stereo needs a whole percentage from 0 to 200";
    } else if (a == "--raw") {
      opt->raw = true;
    } else if (a == "--timeline") {
      const char* v = value();
      if (v == nullptr || *v == 0) return "--timeline needs a file name";
      opt->timeline = v;
    } else if (a == "--info") {
      opt->info = true;
    } else if (a == "--check") {
      opt->check = true;
    } else if (a == "--version") {
      opt->version = true;
    } else if (a == "-h" || a == "--help") {
      opt->help = true;
    } else if (!a.empty() && a[0] == '-' && a != "-") {
      return "unknown option " + a;
    } else {
      opt->inputs.push_back(a);
    }
  }
  if (opt->raw && opt->output.empty()) return "--raw needs -o";
  if (opt->inputs.size() > 1 && !opt->output.empty())
    return "-o renders one module; " + std::to_string(opt->inputs.size()) + " were given";
  if (opt->inputs.size() > 1 && !opt->timeline.empty())
    return "--timeline follows one module; " + std::to_string(opt->inputs.size()) + " were given";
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

// What the header lines say of the module loaded last besides its records.
struct LoadedModule {
  std::string source;  // its file name, or "the carried module"
  std::string layout;
};

std::string LayoutText(const std::vector<unsigned char>& image) {
  const PlayerState& p = g_PlayerState;
  if (p.sampleSlotCount == 32) return "31 samples, tag " + std::string(image.begin() + 1080, image.begin() + 1084);
  return "15 samples (no tag)";
}

void PrintHeader(std::FILE* out, const LoadedModule& module) {
  const PlayerState& p = g_PlayerState;
  std::fprintf(out, "module:   %s\n", module.source.c_str());
  std::fprintf(out, "title:    %s\n", DisplayText(p.title).c_str());
  std::fprintf(out, "layout:   %s\n", module.layout.c_str());
  std::fprintf(out, "channels: %d\n", p.channelCount);
  std::fprintf(out, "song:     %d positions, %d patterns\n", p.songLength, p.patternCount);
}

void PrintInfo(const LoadedModule& module, const SongScan& scan, int passes) {
  const PlayerState& p = g_PlayerState;
  PrintHeader(stdout, module);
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
    std::printf("  %2d  %-22s  %6d  %10d  %11d  %8d  %6d\n", s, DisplayText(smp.name).c_str(), smp.length,
                smp.loopStart, smp.loopLength, smp.fineTune, smp.volume);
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
  OutputShaping shaping;
  shaping.Configure(opt.gainDb, opt.stereoPercent);
  if (g_Timeline.file.file != nullptr) g_TickBoundaryHook = TimelineHook;
  g_PlayerState.playing = 0;
  StartPlayer();
  int16_t block[kBlockSamples];
  unsigned char bytes[kBlockBytes];
  for (int64_t done = 0; ok && done < frames; done += kBlockFrames) {
    g_Timeline.blockFirstFrame = done;
    FillAudioBlock(block);
    const int64_t keep = std::min<int64_t>(kBlockFrames, frames - done);
    if (shaping.Active()) shaping.Apply(block, static_cast<int32_t>(keep));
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
  if (shaping.Active()) std::fprintf(info, "%s\n", shaping.Report().c_str());
  return 0;
}

// Refuses an output that would destroy the input or that cannot be what the
// user meant; returns the reason, or "" when `target` may be written.
std::string OutputFault(const std::string& target, bool audio, const std::vector<std::string>& inputs) {
  if (target == "-") {
    if (!audio) return "";
    // Binary audio on a terminal is garbage on the screen at best.
    if (isatty(STDOUT_FILENO) != 0)
      return "will not write audio to a terminal; redirect standard output or give -o a file";
    return "";
  }
  for (const std::string& input : inputs) {
    // The same file under any name (a link, another spelling of the path):
    // equivalent compares the device and the inode (on Windows, the volume
    // and the file index), not the names.
    std::error_code ec;
    if (std::filesystem::equivalent(input, target, ec) && !ec)
      return "will not write " + target + ": it is the input module " + input;
  }
  // The folder the file goes into must exist already.
  const std::filesystem::path folder = std::filesystem::path(target).parent_path();
  if (!folder.empty()) {
    std::error_code ec;
    const std::filesystem::file_status status = std::filesystem::status(folder, ec);
    if (!std::filesystem::exists(status)) return "cannot create " + target + ": " + std::strerror(ENOENT);
    if (!std::filesystem::is_directory(status)) return "cannot create " + target + ": " + std::strerror(ENOTDIR);
  }
  return "";
}

// Reads (unless it is the carried module), judges and loads one module; the
// loader's repairs are reported on standard error. Returns false after one line
// on standard error when the module is refused.
bool LoadInput(const std::string& input, LoadedModule* module) {
  std::string* const source = &module->source;
  std::vector<unsigned char> image;
  std::string error;
  if (input.empty()) {
    image.assign(g_CarriedModule, g_CarriedModule + g_CarriedModuleSize);
    *source = "the carried module";
  } else {
    *source = input;
    if (!ReadModuleFile(input, &image, &error)) {
      Fail(error);
      return false;
    }
    if (const auto refusal = JudgeModuleImage(image.data(), image.size())) {
      Fail(input + ": " + *refusal);
      return false;
    }
  }
  std::string message;
  if (!LoadModuleImage(image.data(), image.size(), &message)) {
    Fail(*source + ": " + message);
    return false;
  }
  for (size_t start = 0; start < message.size();) {
    const size_t end = message.find('\n', start);
    std::fprintf(stderr, "brimora-modplay: %s: %s\n", source->c_str(), message.substr(start, end - start).c_str());
    start = end == std::string::npos ? message.size() : end + 1;
  }
  module->layout = LayoutText(image);
  return true;
}

// Plays the inputs aloud one after another; n and p move between them.
int PlayAll(const Options& opt, const std::vector<std::string>& inputs, int passes, int64_t limit) {
  LivePlayer player;
  bool opened = false;  // the sound card is opened for the first module that loads
  OutputShaping shaping;
  int status = 0;
  int step = 1;
  std::string error;
  for (int i = 0; i >= 0 && i < static_cast<int>(inputs.size());) {
    LoadedModule module;
    if (!LoadInput(inputs[static_cast<size_t>(i)], &module)) {
      status = 1;
      i += step;
      if (i < 0) {  // nothing before the first file: on from it
        i = 0;
        step = 1;
      }
      continue;
    }
    if (!opened && !player.Open()) return 1;
    opened = true;
    const SongScan scan = ScanSong(passes, limit);
    PrintHeader(stdout, module);
    LiveTrack track;
    track.title = g_PlayerState.title;
    track.index = i + 1;
    track.count = static_cast<int>(inputs.size());
    track.settings.passes = passes;
    track.settings.limitFrames = opt.seconds > 0.0 ? limit : -1;
    track.settings.scan = &scan;
    shaping.Configure(opt.gainDb, opt.stereoPercent);
    track.settings.shaping = &shaping;
    if (!opt.timeline.empty()) {
      if (!OpenTimeline(opt.timeline, INT64_MAX, &error)) return Fail(error);
      track.settings.onTick = WriteTimelineLine;
    }
    std::fflush(stdout);
    const LiveOutcome outcome = player.Play(track);
    if (g_Timeline.file.file != nullptr && !CommitOutputFile(&g_Timeline.file, &error)) status = Fail(error);
    if (outcome == LiveOutcome::kInterrupted) return 130;
    if (outcome == LiveOutcome::kQuit) break;
    step = outcome == LiveOutcome::kPreviousFile ? -1 : 1;
    i = std::max(i + step, 0);
  }
  return status;
}

}  // namespace

int main(int argc, char** argv) {
  Options opt;
  const std::string argError = ParseArgs(argc, argv, &opt);
  if (!argError.empty()) {
    std::fprintf(stderr, "brimora-modplay: %s; try --help\n", argError.c_str());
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
  // No file: the carried module.
  const std::vector<std::string> inputs = opt.inputs.empty() ? std::vector<std::string>{""} : opt.inputs;
  const std::string outputFault = opt.output.empty() ? "" : OutputFault(opt.output, true, opt.inputs);
  if (!outputFault.empty()) return Fail(outputFault);
  const std::string timelineFault = opt.timeline.empty() ? "" : OutputFault(opt.timeline, false, opt.inputs);
  if (!timelineFault.empty()) return Fail(timelineFault);
  if (opt.check) {
    // Each file on its own; the worst status wins (1 refused over 3 differs over 0).
    int status = 0;
    for (const std::string& input : inputs) {
      std::vector<unsigned char> image;
      std::string error;
      if (input.empty()) {
        image.assign(g_CarriedModule, g_CarriedModule + g_CarriedModuleSize);
      } else if (!ReadModuleFile(input, &image, &error)) {
        status = Fail(error);
        continue;
      }
      const int one = RunModuleCheck(input.empty() ? "the carried module" : input, image, stdout, stderr);
      status = (one == 1 || status == 1) ? 1 : std::max(status, one);
    }
    return status;
  }

  const int passes = 1 + opt.loops;
  // "At the latest": the frames of S seconds, rounded down; the last block is
  // cut there. (The small allowance keeps 0.29 s from becoming a frame less
  // through the binary fraction.)
  const int64_t limit = opt.seconds > 0.0 ? static_cast<int64_t>(std::floor(opt.seconds * kOutputRate + 1e-6)) : kMaxFrames;
  if (opt.info) {
    int status = 0;
    for (const std::string& input : inputs) {
      LoadedModule module;
      if (!LoadInput(input, &module)) {
        status = 1;
        continue;
      }
      PrintInfo(module, ScanSong(passes, limit), passes);
    }
    return status;
  }
  if (opt.output.empty()) return PlayAll(opt, inputs, passes, limit);

  LoadedModule module;
  if (!LoadInput(inputs[0], &module)) return 1;
  const SongScan scan = ScanSong(passes, limit);
  // With the audio on standard output, everything else goes to standard error.
  std::FILE* info = opt.output == "-" ? stderr : stdout;
  PrintHeader(info, module);
  const int status = RenderToFile(opt, scan.endFrame, scan.ended, info);
  ReleaseModule();
  return status;
}
