// brimora-modplay: plays a module (the carried one or a file) aloud, or
// renders it to a WAV or raw PCM file, through the program's own player
// (FillAudioBlock, block after block, 44,100 Hz 16-bit stereo) or, with
// --classic, by the classic tracker's rules on the same channels, tables and
// mixer (classic_flow.h).
//
// Playing stops when the song comes back to where it has already played
// (--loop N plays N more passes), or after --seconds S. Several files play
// one after another.
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "brimora_version.h"
#include "classic_flow.h"
#include "display_text.h"
#include "live_playback.h"
#include "module_check.h"
#include "module_file.h"
#include "module_judge.h"
#include "module_layout.h"
#include "output_file.h"
#include "output_shaping.h"
#include "playback.h"
#include "player.h"
#include "song_end.h"
#include "wav_file.h"

extern const unsigned char g_CarriedModule[];
extern const unsigned long g_CarriedModuleSize;

namespace {

const char* const kUsage =
    "usage: brimora-modplay [IN.mod...] [-o OUT.wav|-] [--raw] [--force] [--seconds S] [--loop N]\n"
    "                       [--classic] [--vblank] [--subsong N] [--gain DB] [--stereo PERCENT]\n"
    "                       [--timeline OUT.tsv] [--info | --check] [--version] [--help]\n"
    "  IN.mod...          modules to play, one after another (default: the module the\n"
    "                     program carries); - reads one from standard input\n"
    "  -o OUT.wav         render one module to a file instead of playing aloud (44100 Hz,\n"
    "                     16-bit stereo WAV); - writes to standard output (not a terminal)\n"
    "  --raw              write bare little-endian interleaved samples instead of WAV\n"
    "  --force            replace an existing file named by -o or --timeline (written\n"
    "                     beside it, then renamed into place)\n"
    "  --seconds S        stop after S seconds at the latest: the last block is cut to end\n"
    "                     at frame S x 44100 (rounded down)\n"
    "  --loop N           play N more passes after the song first comes back (default 0)\n"
    "  --classic          play by the classic tracker's rules instead of the demo's\n"
    "  --vblank           with --classic: vertical-blank timing (every tick 1/50 s, every\n"
    "                     Fxx a speed) instead of the tempo\n"
    "  --subsong N        play song N of the module (from 0; --info lists them)\n"
    "  --gain DB          change the level by DB decibels (-60 to 30) after the player's mix\n"
    "  --stereo PERCENT   stereo width after the player's mix: 100 its own (default), 0 mono,\n"
    "                     up to 200; samples beyond 16 bits are clipped and counted\n"
    "  --timeline OUT.tsv write one line per tick: the frame where it starts, and the\n"
    "                     position, row, tick, speed and tempo that start there\n"
    "  --info             print the module's header, songs, samples and duration, and\n"
    "                     play nothing\n"
    "  --check            list where the demo's player differs from the classic tracker for\n"
    "                     this module, with both durations, and play nothing (status 3 when\n"
    "                     something differs)\n"
    "  --version          print the version\n"
    "  --help             print this text\n"
    "Options that take a value also take it as --option=value. Numbers are decimal.\n"
    "Playing stops when the song comes back to where it has already played.\n"
    "Keys while playing aloud in a terminal: space pauses and resumes, left and right go to\n"
    "the previous and next order position (right on the last ends the pass), up and down to\n"
    "the previous and next song of the module, n and p to the next and previous file, q or\n"
    "Ctrl+C quits; Ctrl+Z suspends.\n";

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
  int subsong = -1;  // -1: the first song, and with several songs the keys move between them
  bool raw = false;
  bool force = false;
  bool classic = false;
  bool vblank = false;
  bool info = false;
  bool check = false;
  bool version = false;
  bool help = false;
};

int Fail(const std::string& text) {
  std::fprintf(stderr, "brimora-modplay: %s\n", text.c_str());
  return 1;
}

// A plain decimal number: digits with at most one point, and a sign where
// allowed. strtod alone would take hexadecimal, exponents, "inf" and "nan".
bool ParseDecimal(const char* text, bool sign, double lowest, double highest, double* value) {
  const char* c = text;
  if (sign && (*c == '-' || *c == '+')) ++c;
  bool digits = false, point = false;
  for (; *c != 0; ++c) {
    if (*c >= '0' && *c <= '9') {
      digits = true;
    } else if (*c == '.' && !point) {
      point = true;
    } else {
      return false;
    }
  }
  if (!digits) return false;
  errno = 0;
  const double v = std::strtod(text, nullptr);
  if (errno != 0 || !std::isfinite(v) || v < lowest || v > highest) return false;
  *value = v;
  return true;
}

bool ParseWhole(const char* text, long lowest, long highest, int* value) {
  double v = 0.0;
  if (std::strchr(text, '.') != nullptr || !ParseDecimal(text, lowest < 0, static_cast<double>(lowest),
                                                         static_cast<double>(highest), &v))
    return false;
  *value = static_cast<int>(v);
  return true;
}

// Returns an empty string on success, else the error.
std::string ParseArgs(int argc, char** argv, Options* opt) {
  bool optionsEnd = false;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (optionsEnd || a == "-" || a.empty() || a[0] != '-') {
      opt->inputs.push_back(a);
      continue;
    }
    if (a == "--") {
      optionsEnd = true;
      continue;
    }
    // --option=value
    std::string inlineValue;
    bool hasInline = false;
    const size_t equals = a.find('=');
    if (a.rfind("--", 0) == 0 && equals != std::string::npos) {
      inlineValue = a.substr(equals + 1);
      a = a.substr(0, equals);
      hasInline = true;
    }
    auto value = [&]() -> const char* {
      if (hasInline) return inlineValue.c_str();
      return i + 1 < argc ? argv[++i] : nullptr;
    };
    if (a == "-o") {
      const char* v = value();
      if (v == nullptr || *v == 0) return "-o needs a file name (or - for standard output)";
      opt->output = v;
    } else if (a == "--seconds") {
      const char* v = value();
      if (v == nullptr || !ParseDecimal(v, false, 0.0, 20000.0, &opt->seconds) || opt->seconds <= 0.0)
        return "--seconds needs a decimal number of seconds above 0 and at most 20000";
    } else if (a == "--loop") {
      const char* v = value();
      if (v == nullptr || !ParseWhole(v, 0, 10000, &opt->loops)) return "--loop needs a whole number from 0 to 10000";
    } else if (a == "--subsong") {
      const char* v = value();
      if (v == nullptr || !ParseWhole(v, 0, 127, &opt->subsong)) return "--subsong needs a song number from 0 to 127";
    } else if (a == "--gain") {
      const char* v = value();
      if (v == nullptr || !ParseDecimal(v, true, -60.0, 30.0, &opt->gainDb))
        return "--gain needs a decimal number of decibels from -60 to 30";
    } else if (a == "--stereo") {
      const char* v = value();
      if (v == nullptr || !ParseWhole(v, 0, 200, &opt->stereoPercent))
        return "--stereo needs a whole percentage from 0 to 200";
    } else if (a == "--timeline") {
      const char* v = value();
      if (v == nullptr || *v == 0) return "--timeline needs a file name";
      opt->timeline = v;
    } else {
      if (hasInline) return a + " takes no value";
      if (a == "--raw") {
        opt->raw = true;
      } else if (a == "--force") {
        opt->force = true;
      } else if (a == "--classic") {
        opt->classic = true;
      } else if (a == "--vblank") {
        opt->vblank = true;
      } else if (a == "--info") {
        opt->info = true;
      } else if (a == "--check") {
        opt->check = true;
      } else if (a == "--version") {
        opt->version = true;
      } else if (a == "-h" || a == "--help") {
        opt->help = true;
      } else {
        return "unknown option " + a;
      }
    }
  }
  if (opt->help || opt->version) return "";
  if (opt->raw && opt->output.empty()) return "--raw needs -o";
  if (opt->vblank && !opt->classic) return "--vblank is a timing of the classic way; add --classic";
  if (opt->info && opt->check) return "--info and --check are two reports; ask for one";
  if (opt->check && !opt->output.empty()) return "--check plays nothing, so -o has nothing to write";
  if (opt->check && !opt->timeline.empty()) return "--check plays nothing, so --timeline has nothing to write";
  if (opt->check && opt->classic) return "--check compares both ways; --classic chooses one";
  if (opt->info && !opt->output.empty()) return "--info plays nothing, so -o has nothing to write";
  if (opt->info && !opt->timeline.empty()) return "--info plays nothing, so --timeline has nothing to write";
  if (opt->inputs.size() > 1 && !opt->output.empty())
    return "-o renders one module; " + std::to_string(opt->inputs.size()) + " were given";
  if (opt->inputs.size() > 1 && !opt->timeline.empty())
    return "--timeline follows one module; " + std::to_string(opt->inputs.size()) + " were given";
  if (std::count(opt->inputs.begin(), opt->inputs.end(), "-") > 1) return "standard input can be read once";
  if (opt->output == "-" && opt->timeline == "-") return "-o and --timeline cannot both write to standard output";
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

// The module loaded last, besides its records.
struct LoadedModule {
  std::string source;  // its file name, or "the carried module"
  std::string layout;
  std::vector<unsigned char> file;  // as read
  std::vector<SongStart> songs;     // where each song starts
  PeersTiming timing;               // which timing the peers give it
};

// The classic way takes the peers' timing for the module unless --vblank.
PlaybackOptions PlaybackFor(const Options& opt, const LoadedModule& module) {
  PlaybackOptions options;
  options.style = opt.classic ? PlayStyle::kClassic : PlayStyle::kDemo;
  options.vblank = opt.classic && (opt.vblank || module.timing.vblank);
  return options;
}

void PrintHeader(std::FILE* out, const LoadedModule& module, const Options& opt) {
  const PlayerState& p = g_PlayerState;
  std::fprintf(out, "module:   %s\n", module.source.c_str());
  std::fprintf(out, "title:    %s\n", DisplayText(p.title).c_str());
  std::fprintf(out, "layout:   %s\n", module.layout.c_str());
  std::fprintf(out, "channels: %d\n", p.channelCount);
  std::fprintf(out, "song:     %d positions, %d patterns\n", p.songLength, p.patternCount);
  if (opt.classic) {
    const bool vblank = PlaybackFor(opt, module).vblank;
    const PeersTiming& peers = module.timing;
    const char* why = opt.vblank                                        ? " (--vblank)"
                      : peers.libxmpVblank == peers.libopenmptVblank    ? ", as both peers time it"
                      : peers.libxmpVblank == vblank                    ? ", as libxmp times it"
                                                                        : ", as libopenmpt times it";
    std::fprintf(out, "played:   the classic way, %s%s\n",
                 vblank ? "vertical-blank timing (every tick 1/50 s, every Fxx a speed)"
                        : "tempo timing (a tick lasts 2.5 / tempo s)",
                 why);
  }
}

void PrintInfo(const LoadedModule& module, const Options& opt, int passes, int64_t limit) {
  const PlayerState& p = g_PlayerState;
  PrintHeader(stdout, module, opt);
  if (opt.classic) std::printf("timing:   %s\n", module.timing.text.c_str());
  Playback playback(PlaybackFor(opt, module));
  const size_t first = opt.subsong >= 0 ? static_cast<size_t>(opt.subsong) : 0;
  for (size_t s = 0; s < module.songs.size(); ++s) {
    const SongScan scan = ScanSong(playback, module.songs[s], passes, limit);
    std::string text = scan.ended ? Duration(scan.endFrame) : "more than " + Duration(scan.endFrame);
    if (scan.ended && passes > 1) text += " (" + std::to_string(passes) + " passes)";
    if (!scan.ended) text += " (the song does not come back to where it played)";
    if (s == first) std::printf("duration: %s\n", text.c_str());
    if (module.songs.size() > 1)
      std::printf("  song %zu: from position %d, %s\n", s, module.songs[s].position, text.c_str());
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

// A render ended by a signal (Ctrl+C, kill, a closed terminal) leaves no
// partial file beside its target: the old file was never touched, and the
// temporary ones are removed before the signal ends the program.
char g_PendingTemporary[2][4096];

extern "C" void RemovePendingTemporaries(int signalNumber) {
  for (const char* path : g_PendingTemporary)
    if (path[0] != 0) unlink(path);
  std::signal(signalNumber, SIG_DFL);
  std::raise(signalNumber);
}

// Keeps the temporary file of `file` (if it has one) for the signal handler
// under `slot`; an empty name forgets it.
void SetPendingTemporary(int slot, const std::string& path) {
  char* const pending = g_PendingTemporary[slot];
  pending[0] = 0;
  if (path.size() < sizeof g_PendingTemporary[slot]) std::memcpy(pending, path.c_str(), path.size() + 1);
}

void RemoveTemporariesOnSignals() {
  for (const int signalNumber : {SIGINT, SIGTERM,
#ifdef SIGHUP
                                 SIGHUP,
#endif
       }) {
    if (std::signal(signalNumber, RemovePendingTemporaries) == SIG_IGN) std::signal(signalNumber, SIG_IGN);
  }
}

struct Timeline {
  OutputFile file;
  int64_t blockFirstFrame = 0;
  int64_t endFrame = 0;
};
Timeline g_Timeline;

void WriteTimelineLine(int64_t frame, const FlowTick& tick) {
  if (g_Timeline.file.file == nullptr || frame >= g_Timeline.endFrame) return;
  std::fprintf(g_Timeline.file.file, "%lld\t%d\t%d\t%d\t%d\t%d\n", static_cast<long long>(frame), tick.position,
               tick.row, tick.tick, tick.speed, tick.tempo);
}

void TimelineTick(void*, int32_t frameInBlock, const FlowTick& tick) {
  WriteTimelineLine(g_Timeline.blockFirstFrame + frameInBlock, tick);
}

bool OpenTimeline(const std::string& path, int64_t endFrame, std::string* error) {
  if (!OpenOutputFile(path, &g_Timeline.file, error)) return false;
  g_Timeline.endFrame = endFrame;
  std::fputs("frame\torderPosition\trow\ttick\tspeed\ttempo\n", g_Timeline.file.file);
  return true;
}

int RenderToFile(const Options& opt, Playback& playback, const SongStart& song, int64_t frames, bool songEnded,
                 std::FILE* info) {
  std::string error;
  OutputFile audio;
  if (!OpenOutputFile(opt.output, &audio, &error)) return Fail(error);
  if (!opt.timeline.empty() && !OpenTimeline(opt.timeline, frames, &error)) {
    DiscardOutputFile(&audio);
    return Fail(error);
  }
  SetPendingTemporary(0, audio.temp);
  SetPendingTemporary(1, g_Timeline.file.temp);
  RemoveTemporariesOnSignals();
  bool ok = true;
  if (!opt.raw) {
    unsigned char header[kWavHeaderBytes];
    BuildWavHeader(static_cast<uint32_t>(frames * 4), header);
    ok = WriteOutputFile(&audio, header, sizeof header, &error);
  }
  OutputShaping shaping;
  shaping.Configure(opt.gainDb, opt.stereoPercent);
  playback.Start(song.position, song.before);
  int16_t block[kBlockSamples];
  unsigned char bytes[kBlockBytes];
  for (int64_t done = 0; ok && done < frames; done += kBlockFrames) {
    g_Timeline.blockFirstFrame = done;
    playback.Block(block, g_Timeline.file.file != nullptr ? TimelineTick : nullptr, nullptr);
    const int64_t keep = std::min<int64_t>(kBlockFrames, frames - done);
    if (shaping.Active()) shaping.Apply(block, static_cast<int32_t>(keep));
    EncodeSamplesLE(block, static_cast<size_t>(keep * 2), bytes);
    ok = WriteOutputFile(&audio, bytes, static_cast<size_t>(keep * 4), &error);
  }
  const bool committed = ok && CommitOutputFile(&audio, &error);
  SetPendingTemporary(0, "");
  if (!committed) {
    DiscardOutputFile(&audio);
    DiscardOutputFile(&g_Timeline.file);
    return Fail(error);
  }
  const bool timelineCommitted = g_Timeline.file.file == nullptr || CommitOutputFile(&g_Timeline.file, &error);
  SetPendingTemporary(1, "");
  if (!timelineCommitted) return Fail(error);
  std::fprintf(info, "rendered: %.3f s (%lld frames, %s) -> %s\n", static_cast<double>(frames) / kOutputRate,
               static_cast<long long>(frames), songEnded ? "to the song's end" : "the time limit",
               opt.output == "-" ? "standard output" : opt.output.c_str());
  if (shaping.Active()) std::fprintf(info, "%s\n", shaping.Report().c_str());
  return 0;
}

// Refuses an output that would destroy a file or the input, or that cannot be
// what the user meant; returns the reason, or "" when `target` may be written.
std::string OutputFault(const std::string& target, bool audio, const std::vector<std::string>& inputs, bool force) {
  if (target == "-") {
    if (!audio) return "";
    // Binary audio on a terminal is garbage on the screen at best.
    if (isatty(STDOUT_FILENO) != 0)
      return "will not write audio to a terminal; redirect standard output or give -o a file";
    return "";
  }
  for (const std::string& input : inputs) {
    if (input == "-") continue;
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
  // An existing file is never lost: only --force replaces it (and then only
  // once the new one is complete). Devices and FIFOs are written in place.
  std::error_code ec;
  const std::filesystem::file_status status = std::filesystem::status(target, ec);
  if (std::filesystem::is_directory(status)) return "cannot write " + target + ": it is a folder";
  if (!force && std::filesystem::is_regular_file(status))
    return "will not replace " + target + ": it exists (--force replaces it)";
  return "";
}

// Reads (unless it is the carried module), judges, prepares and loads one
// module; the loader's repairs are reported on standard error. Returns false
// after one line on standard error when the module is refused.
bool LoadInput(const std::string& input, const Options& opt, LoadedModule* module) {
  std::string error;
  if (input.empty()) {
    module->file.assign(g_CarriedModule, g_CarriedModule + g_CarriedModuleSize);
    module->source = "the carried module";
  } else {
    module->source = input == "-" ? "standard input" : input;
    if (!ReadModuleFile(input, &module->file, &error)) {
      Fail(error);
      return false;
    }
    if (const auto refusal = JudgeModuleImage(module->file.data(), module->file.size())) {
      Fail(module->source + ": " + *refusal);
      return false;
    }
  }
  const PreparedModule prepared =
      PrepareModule(module->file, opt.classic ? PlayStyle::kClassic : PlayStyle::kDemo);
  std::string message;
  if (!LoadModuleImage(prepared.image.data(), prepared.image.size(), &message)) {
    Fail(module->source + ": " + message);
    return false;
  }
  for (const std::string& note : prepared.notes) message += note + "\n";
  if (prepared.misread != TrueLayout::kAsTagged)
    message += "the demo's way misreads this layout (--classic reads it truly): " + TrueLayoutText(prepared.misread) +
               "\n";
  for (size_t start = 0; start < message.size();) {
    const size_t end = message.find('\n', start);
    std::fprintf(stderr, "brimora-modplay: %s: %s\n", module->source.c_str(),
                 message.substr(start, end - start).c_str());
    start = end == std::string::npos ? message.size() : end + 1;
  }
  module->layout = prepared.layout;
  module->timing = PeersTimingOf(module->file);
  ClassicPrepare(prepared.image);
  // Each song followed for an hour at most while the songs are looked for.
  module->songs = FindSongs(std::min<int64_t>(kMaxFrames, int64_t{3600} * kOutputRate));
  return true;
}

// The song of `module` that --subsong names; false after one line on
// standard error when it holds no such song.
bool ChooseSong(const LoadedModule& module, const Options& opt, size_t* song) {
  *song = opt.subsong >= 0 ? static_cast<size_t>(opt.subsong) : 0;
  if (*song < module.songs.size()) return true;
  Fail(module.source + ": has " + std::to_string(module.songs.size()) + " song(s), numbered from 0; there is no song " +
       std::to_string(*song));
  return false;
}

// Plays the inputs aloud one after another; n and p move between them, up and
// down between the songs of one.
int PlayAll(const Options& opt, const std::vector<std::string>& inputs, int passes, int64_t limit) {
  LivePlayer player;
  bool opened = false;  // the sound card is opened for the first module that loads
  OutputShaping shaping;
  int status = 0;
  int step = 1;
  std::string error;
  for (int i = 0; i >= 0 && i < static_cast<int>(inputs.size());) {
    LoadedModule module;
    size_t song = 0;
    if (!LoadInput(inputs[static_cast<size_t>(i)], opt, &module) || !ChooseSong(module, opt, &song)) {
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
    PrintHeader(stdout, module, opt);
    Playback playback(PlaybackFor(opt, module));
    LiveOutcome outcome = LiveOutcome::kEnded;
    for (;;) {
      const SongScan scan = ScanSong(playback, module.songs[song], passes, limit);
      LiveTrack track;
      track.title = g_PlayerState.title;
      track.index = i + 1;
      track.count = static_cast<int>(inputs.size());
      track.song = static_cast<int>(song);
      track.songCount = opt.subsong >= 0 ? 1 : static_cast<int>(module.songs.size());
      track.settings.playback = &playback;
      track.settings.song = module.songs[song];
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
      outcome = player.Play(track);
      // Ctrl+C leaves an old timeline whole, as it does an interrupted render.
      if (outcome == LiveOutcome::kInterrupted) {
        DiscardOutputFile(&g_Timeline.file);
      } else if (g_Timeline.file.file != nullptr && !CommitOutputFile(&g_Timeline.file, &error)) {
        status = Fail(error);
      }
      if (outcome == LiveOutcome::kNextSong) {
        ++song;
      } else if (outcome == LiveOutcome::kPreviousSong) {
        --song;
      } else {
        break;
      }
    }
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
  if (!opt.output.empty() && opt.output == opt.timeline && !IsInPlaceTarget(opt.output)) {
    std::fprintf(stderr, "brimora-modplay: -o and --timeline name the same file; try --help\n");
    return 2;
  }
  const std::string outputFault = opt.output.empty() ? "" : OutputFault(opt.output, true, opt.inputs, opt.force);
  if (!outputFault.empty()) return Fail(outputFault);
  const std::string timelineFault =
      opt.timeline.empty() ? "" : OutputFault(opt.timeline, false, opt.inputs, opt.force);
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
      const std::string source = input.empty() ? "the carried module" : input == "-" ? "standard input" : input;
      const int one = RunModuleCheck(source, image, stdout, stderr);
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
      size_t song = 0;
      if (!LoadInput(input, opt, &module) || !ChooseSong(module, opt, &song)) {
        status = 1;
        continue;
      }
      PrintInfo(module, opt, passes, limit);
    }
    ReleaseModule();
    return status;
  }
  if (opt.output.empty()) return PlayAll(opt, inputs, passes, limit);

  LoadedModule module;
  size_t song = 0;
  if (!LoadInput(inputs[0], opt, &module) || !ChooseSong(module, opt, &song)) return 1;
  Playback playback(PlaybackFor(opt, module));
  const SongScan scan = ScanSong(playback, module.songs[song], passes, limit);
  // With the audio on standard output, everything else goes to standard error.
  std::FILE* info = opt.output == "-" ? stderr : stdout;
  PrintHeader(info, module, opt);
  const int status = RenderToFile(opt, playback, module.songs[song], scan.endFrame, scan.ended, info);
  ReleaseModule();
  return status;
}
