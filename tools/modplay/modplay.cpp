// brimora-modplay [IN.mod] [-o OUT.wav] [--seconds S] [--raw] [--timeline OUT.tsv]
//
// Renders S seconds (default 60) of a module through FillAudioBlock, block
// after block, as a 44,100 Hz 16-bit stereo WAV (or, with --raw, the bare
// little-endian interleaved samples). Without IN it plays the carried module.
// Outputs are written to temporary files beside their targets and renamed into
// place only when complete, so an error never leaves a partial file behind.
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "player.h"

extern const unsigned char g_CarriedModule[];
extern const unsigned long g_CarriedModuleSize;

namespace {

const char* const kUsage =
    "usage: brimora-modplay [IN.mod] [-o OUT.wav] [--seconds S] [--raw] [--timeline OUT.tsv]\n"
    "  IN.mod             module to play (default: the module the program carries)\n"
    "  -o OUT.wav         write the rendered audio (44100 Hz, 16-bit stereo WAV)\n"
    "  --seconds S        seconds to render (default 60)\n"
    "  --raw              write bare little-endian interleaved samples instead of WAV\n"
    "  --timeline OUT.tsv write one line per tick: frame, orderPosition, row, tick, speed, tempo\n";

struct Options {
  std::string input;
  std::string output;
  std::string timeline;
  double seconds = 60.0;
  bool raw = false;
};

int Fail(const std::string& text, int status = 1) {
  std::fprintf(stderr, "brimora-modplay: %s\n", text.c_str());
  return status;
}

bool ParseSeconds(const char* text, double* seconds) {
  char* end = nullptr;
  errno = 0;
  const double v = std::strtod(text, &end);
  if (errno != 0 || end == text || *end != 0 || !std::isfinite(v) || v <= 0.0 || v > 20000.0) return false;
  *seconds = v;
  return true;
}

// Returns an empty string on success, else the error.
std::string ParseArgs(int argc, char** argv, Options* opt) {
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    auto value = [&]() -> const char* { return i + 1 < argc ? argv[++i] : nullptr; };
    if (a == "-o") {
      const char* v = value();
      if (v == nullptr) return "-o needs a file name";
      opt->output = v;
    } else if (a == "--seconds") {
      const char* v = value();
      if (v == nullptr || !ParseSeconds(v, &opt->seconds))
        return "--seconds needs a number of seconds above 0 and at most 20000 (the WAV size limit)";
    } else if (a == "--raw") {
      opt->raw = true;
    } else if (a == "--timeline") {
      const char* v = value();
      if (v == nullptr) return "--timeline needs a file name";
      opt->timeline = v;
    } else if (a == "-h" || a == "--help") {
      return "help";
    } else if (!a.empty() && a[0] == '-' && a != "-") {
      return "unknown option " + a;
    } else if (opt->input.empty()) {
      opt->input = a;
    } else {
      return "more than one input module given";
    }
  }
  return "";
}

// An output file written under a temporary name in the target's own folder.
struct PendingFile {
  std::string target;
  std::string temp;
  std::FILE* file = nullptr;
};

bool OpenPending(const std::string& target, PendingFile* out, std::string* error) {
  std::error_code ec;
  const std::filesystem::path path(target);
  if (path.has_parent_path()) std::filesystem::create_directories(path.parent_path(), ec);
  std::string pattern = target + ".tmp.XXXXXX";
  std::vector<char> name(pattern.begin(), pattern.end());
  name.push_back(0);
  const int fd = mkstemp(name.data());
  if (fd < 0) {
    *error = "cannot create " + target + ": " + std::strerror(errno);
    return false;
  }
  // mkstemp creates the file private; give it the usual permissions.
  const mode_t mask = umask(0);
  umask(mask);
  fchmod(fd, 0666 & ~mask);
  out->target = target;
  out->temp = name.data();
  out->file = fdopen(fd, "wb");
  if (out->file == nullptr) {
    *error = "cannot write " + target + ": " + std::strerror(errno);
    close(fd);
    std::remove(out->temp.c_str());
    return false;
  }
  return true;
}

void Discard(PendingFile* f) {
  if (f->file != nullptr) std::fclose(f->file);
  f->file = nullptr;
  if (!f->temp.empty()) std::remove(f->temp.c_str());
  f->temp.clear();
}

bool Commit(PendingFile* f, std::string* error) {
  const bool flushed = std::fflush(f->file) == 0 && std::ferror(f->file) == 0;
  const bool closed = std::fclose(f->file) == 0;
  f->file = nullptr;
  if (!flushed || !closed) {
    *error = "cannot write " + f->target + ": " + std::strerror(errno);
    std::remove(f->temp.c_str());
    return false;
  }
  if (std::rename(f->temp.c_str(), f->target.c_str()) != 0) {
    *error = "cannot create " + f->target + ": " + std::strerror(errno);
    std::remove(f->temp.c_str());
    return false;
  }
  f->temp.clear();
  return true;
}

void PutLE16(unsigned char* p, uint32_t v) {
  p[0] = static_cast<unsigned char>(v & 0xFF);
  p[1] = static_cast<unsigned char>((v >> 8) & 0xFF);
}
void PutLE32(unsigned char* p, uint32_t v) {
  PutLE16(p, v & 0xFFFF);
  PutLE16(p + 2, v >> 16);
}

void WavHeader(unsigned char* h, uint32_t dataBytes) {
  std::memcpy(h, "RIFF", 4);
  PutLE32(h + 4, 36 + dataBytes);
  std::memcpy(h + 8, "WAVEfmt ", 8);
  PutLE32(h + 16, 16);
  PutLE16(h + 20, 1);       // PCM
  PutLE16(h + 22, 2);       // channels
  PutLE32(h + 24, 44100);   // frames per second
  PutLE32(h + 28, 176400);  // bytes per second
  PutLE16(h + 32, 4);       // bytes per frame
  PutLE16(h + 34, 16);      // bits per sample
  std::memcpy(h + 36, "data", 4);
  PutLE32(h + 40, dataBytes);
}

// Timeline state for the tick hook.
std::FILE* g_Timeline = nullptr;
uint64_t g_BlockFirstFrame = 0;

void WriteTimelineLine(int32_t frameInBlock) {
  const PlayerState& p = g_PlayerState;
  std::fprintf(g_Timeline, "%llu\t%d\t%d\t%d\t%d\t%d\n",
               static_cast<unsigned long long>(g_BlockFirstFrame + static_cast<uint64_t>(frameInBlock)),
               p.orderPosition, p.row, p.tick, p.speed, p.tempo);
}

}  // namespace

int main(int argc, char** argv) {
  Options opt;
  const std::string argError = ParseArgs(argc, argv, &opt);
  if (argError == "help") {
    std::fputs(kUsage, stdout);
    return 0;
  }
  if (!argError.empty()) {
    std::fprintf(stderr, "brimora-modplay: %s\n%s", argError.c_str(), kUsage);
    return 2;
  }

  std::vector<unsigned char> image;
  std::string source;
  if (opt.input.empty()) {
    image.assign(g_CarriedModule, g_CarriedModule + g_CarriedModuleSize);
    source = "the carried module";
  } else {
    std::error_code ec;
    if (std::filesystem::is_directory(opt.input, ec)) return Fail(opt.input + ": is a folder, not a module file");
    std::ifstream in(opt.input, std::ios::binary);
    if (!in) return Fail("cannot open " + opt.input + ": " + std::strerror(errno));
    image.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    if (in.bad()) return Fail("cannot read " + opt.input);
    source = opt.input;
  }

  std::string message;
  if (!LoadModuleImage(image.data(), image.size(), &message)) return Fail(source + ": " + message);
  if (!message.empty()) std::fprintf(stderr, "brimora-modplay: %s: %s", source.c_str(), message.c_str());

  const PlayerState& p = g_PlayerState;
  std::printf("module:   %s\n", source.c_str());
  std::printf("title:    %s\n", p.title);
  std::printf("layout:   %d samples%s%.4s%s\n", p.sampleSlotCount - 1, p.sampleSlotCount == 32 ? ", tag " : "",
              p.sampleSlotCount == 32 ? reinterpret_cast<const char*>(image.data() + 1080) : "",
              p.sampleSlotCount == 32 ? "" : " (no tag)");
  std::printf("channels: %d\n", p.channelCount);
  std::printf("song:     %d positions, %d patterns\n", p.songLength, p.patternCount);

  const uint64_t blocks = static_cast<uint64_t>(std::ceil(opt.seconds * 44100.0 / 480.0));
  PendingFile audio, timeline;
  std::string error;
  if (!opt.output.empty() && !OpenPending(opt.output, &audio, &error)) return Fail(error);
  if (!opt.timeline.empty() && !OpenPending(opt.timeline, &timeline, &error)) {
    Discard(&audio);
    return Fail(error);
  }
  const uint32_t dataBytes = static_cast<uint32_t>(blocks * 1920u);
  if (audio.file != nullptr && !opt.raw) {
    unsigned char header[44];
    WavHeader(header, dataBytes);
    std::fwrite(header, 1, sizeof header, audio.file);
  }
  if (timeline.file != nullptr) {
    std::fputs("frame\torderPosition\trow\ttick\tspeed\ttempo\n", timeline.file);
    g_Timeline = timeline.file;
    g_TickBoundaryHook = WriteTimelineLine;
  }

  StartPlayer();
  int16_t block[960];
  unsigned char bytes[1920];
  for (uint64_t b = 0; b < blocks; ++b) {
    g_BlockFirstFrame = b * 480u;
    FillAudioBlock(block);
    if (audio.file != nullptr) {
      for (int i = 0; i < 960; ++i) PutLE16(bytes + 2 * i, static_cast<uint16_t>(block[i]));
      std::fwrite(bytes, 1, sizeof bytes, audio.file);
    }
  }
  g_TickBoundaryHook = nullptr;

  if (audio.file != nullptr && !Commit(&audio, &error)) {
    Discard(&timeline);
    return Fail(error);
  }
  if (timeline.file != nullptr && !Commit(&timeline, &error)) return Fail(error);
  std::printf("rendered: %llu blocks (%.3f s)%s%s\n", static_cast<unsigned long long>(blocks),
              static_cast<double>(blocks) * 480.0 / 44100.0, opt.output.empty() ? "" : " -> ",
              opt.output.c_str());
  ReleaseModule();
  return 0;
}
