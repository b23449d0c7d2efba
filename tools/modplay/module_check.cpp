#include "module_check.h"

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstring>
#include <tuple>

#include "module_judge.h"
#include "player.h"
#include "song_end.h"
#include "wav_file.h"

namespace {

constexpr int32_t kRows = 64;
constexpr int32_t kMaxPositions = 128;

struct Place {
  int32_t position;
  int32_t row;
  bool operator==(const Place& o) const { return position == o.position && row == o.row; }
};

// printf into a string; the texts here stay well below the buffer.
#if defined(__GNUC__)
std::string Format(const char* format, ...) __attribute__((format(printf, 1, 2)));
#endif
std::string Format(const char* format, ...) {
  char text[512];
  va_list args;
  va_start(args, format);
  std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  return text;
}

// The order position after `position`, wrapping to 0 at the song length as
// both players do.
int32_t NextPosition(int32_t position) {
  return position + 1 < g_PlayerState.songLength ? position + 1 : 0;
}

const ModuleNote& Cell(Place at, int32_t channel) {
  const PlayerState& p = g_PlayerState;
  return p.patterns[p.orders[at.position]].rows[at.row].notes[channel];
}

std::string EffectText(const ModuleNote& n) { return Format("%X%02X", n.effect, n.parameter); }

int32_t BreakRow(int32_t parameter) {
  const int32_t target = 10 * (parameter >> 4) + (parameter & 0x0F);
  return target > 63 ? 0 : target;
}

// The demo's tick length in frames for a tempo (the sequencer's integer rule).
int32_t DemoFramesPerTick(int32_t tempo) { return kOutputRate / ((tempo * 2) / 5); }
// The classic tick: 2.5 / tempo seconds.
double ClassicFramesPerTick(int32_t tempo) { return 110250.0 / tempo; }

// Where the demo goes after the row at `at`: its row fetch steps on first,
// then Bxx and Dxy replace position and row, the last of them deciding.
Place DemoNext(Place at) {
  const PlayerState& p = g_PlayerState;
  Place fetched{at.position, at.row + 1};
  if (fetched.row >= kRows) fetched = Place{NextPosition(at.position), 0};
  Place next = fetched;
  for (int32_t c = 0; c < p.channelCount; ++c) {
    const ModuleNote& n = Cell(at, c);
    if (n.effect == 0xB) next = Place{n.parameter < p.songLength ? n.parameter : 0, 0};
    if (n.effect == 0xD) next = Place{NextPosition(fetched.position), BreakRow(n.parameter)};
  }
  return next;
}

// Where the classic tracker goes after the row when it carries Bxx or Dxy
// (false when it carries neither): Bxx names the position and resets the
// row to 0, Dxy names the row, in channel order; without Bxx the position
// after this one.
bool ClassicBreak(Place at, Place* next) {
  const PlayerState& p = g_PlayerState;
  bool jump = false, brk = false;
  int32_t jumpPosition = 0, row = 0;
  for (int32_t c = 0; c < p.channelCount; ++c) {
    const ModuleNote& n = Cell(at, c);
    if (n.effect == 0xB) {
      jump = true;
      jumpPosition = n.parameter;
      row = 0;
    } else if (n.effect == 0xD) {
      brk = true;
      row = BreakRow(n.parameter);
    }
  }
  if (!jump && !brk) return false;
  *next = Place{jump ? (jumpPosition < p.songLength ? jumpPosition : 0) : NextPosition(at.position), row};
  return true;
}

// The E effects the demo's row and tick processing leave alone (only E1, E2,
// E5, EA, EB and EC act), with what they would do in the tracker. Parameters
// that ask the tracker for what the demo does anyway (E30 glissando off, E40
// and E70 the sine restarted at each note, E90, ED0, EE0, EF0) are no
// difference; E60 only marks where a loop starts, so it counts only when an
// E6x with x > 0 on its channel further down the pattern loops back to it.
std::string InertEffect(Place at, int32_t channel) {
  const ModuleNote& n = Cell(at, channel);
  if (n.effect != 0xE) return "";
  const int32_t x = n.parameter >> 4, y = n.parameter & 0x0F;
  const std::string e = EffectText(n);
  switch (x) {
    case 0x0:
      return e + " (filter switch) does nothing here: the demo has no output filter";
    case 0x3:
      return y == 0 ? "" : e + " (glissando) does nothing here: tone portamento slides smoothly";
    case 0x4:
      return y == 0 ? "" : e + " (vibrato waveform) does nothing here: vibrato keeps the sine, restarted at each note";
    case 0x6: {
      if (y == 0) {
        bool loops = false;
        for (int32_t r = at.row; r < kRows && !loops; ++r) {
          const ModuleNote& later = Cell(Place{at.position, r}, channel);
          loops = later.effect == 0xE && (later.parameter >> 4) == 0x6 && (later.parameter & 0x0F) > 0;
        }
        if (!loops) return "";
        return e + " (pattern loop start) does nothing here: the loop below it does not repeat";
      }
      return e + " (pattern loop) does nothing here: the rows play once";
    }
    case 0x7:
      return y == 0 ? "" : e + " (tremolo waveform) does nothing here: tremolo keeps the sine, restarted at each note";
    case 0x8:
      return e + " does nothing here";
    case 0x9:
      return y == 0 ? "" : e + " (retrigger) does nothing here: the note starts once";
    case 0xD:
      if (y == 0 || (n.fineNote < 0 && n.sampleNumber == 0)) return "";
      return e + " (note delay) does nothing here: the note starts on the row's first tick";
    case 0xE:
      return y == 0 ? "" : e + " (pattern delay) does nothing here: the row lasts its speed's ticks once";
    case 0xF:
      return y == 0 ? "" : e + " (invert loop) does nothing here";
    default:
      return "";
  }
}

class Checker {
 public:
  explicit Checker(ModuleCheck* check) : check_(*check) {}

  void Add(CheckKind kind, Place at, int32_t channel, std::string text) {
    check_.findings.push_back(CheckFinding{kind, at.position, at.row, channel, std::move(text)});
  }

  // The rows the demo plays, up to the song's end; tempo changes are judged
  // against the tempo in force when they are met.
  void WalkDemo() {
    const PlayerState& p = g_PlayerState;
    bool played[kMaxPositions] = {};
    Place at{0, 0}, previous{-1, -1};
    int32_t tempo = p.initialTempo;
    for (;;) {
      const bool continues = at.position == previous.position && at.row == previous.row + 1;
      if (!continues) {
        if (played[at.position]) break;
        played[at.position] = true;
      }
      Visit(at);
      for (int32_t c = 0; c < p.channelCount; ++c) {
        const ModuleNote& n = Cell(at, c);
        if (n.effect != 0xF || n.parameter < 32) continue;
        if (DemoFramesPerTick(n.parameter) != DemoFramesPerTick(tempo)) {
          Add(CheckKind::kTempoNextBlock, at, c,
              Format("%s changes the tempo from %d to %d: the demo applies it from the next 480-frame block, so "
                     "the ticks begun in this block keep %d frames; the classic tracker changes at once",
                     EffectText(n).c_str(), tempo, n.parameter, DemoFramesPerTick(tempo)));
        }
        tempo = n.parameter;
      }
      previous = at;
      at = DemoNext(at);
    }
  }

  // The classic row flow up to the song's end (the first entry into a
  // position already played; a pattern loop stays within its position) or
  // F00, which stops the tracker at the start of its row. Pattern loops keep
  // a start row and a count per channel, both cleared when a position is
  // entered; of several EEx on one row the first in channel order counts.
  void WalkClassic(double limitSeconds) {
    const PlayerState& p = g_PlayerState;
    bool played[kMaxPositions] = {};
    std::vector<int32_t> loopRow(static_cast<size_t>(p.channelCount)), loopCount(loopRow.size());
    Place at{0, 0};
    bool entering = true;
    int32_t speed = 6, tempo = p.initialTempo;
    double seconds = 0.0;
    for (;;) {
      if (entering) {
        if (played[at.position]) {
          check_.classicEnded = true;
          break;
        }
        played[at.position] = true;
        std::fill(loopRow.begin(), loopRow.end(), 0);
        std::fill(loopCount.begin(), loopCount.end(), 0);
      }
      if (seconds >= limitSeconds) break;
      Visit(at);
      bool stop = false;
      int32_t delay = -1, loopTo = -1;
      for (int32_t c = 0; c < p.channelCount; ++c) {
        const ModuleNote& n = Cell(at, c);
        const int32_t x = n.parameter >> 4, y = n.parameter & 0x0F;
        const size_t ch = static_cast<size_t>(c);
        if (n.effect == 0xF) {
          if (n.parameter == 0) stop = true;
          if (n.parameter < 32) speed = n.parameter; else tempo = n.parameter;
        } else if (n.effect == 0xE && x == 0x6) {
          if (y == 0) {
            loopRow[ch] = at.row;
          } else if (loopCount[ch] == 0) {
            loopCount[ch] = y;
            loopTo = loopRow[ch];
          } else if (--loopCount[ch] > 0) {
            loopTo = loopRow[ch];
          }
        } else if (n.effect == 0xE && x == 0xE && delay < 0) {
          delay = y;
        }
      }
      if (stop) {
        check_.classicEnded = true;
        break;
      }
      seconds += speed * (1 + std::max(delay, 0)) * 2.5 / tempo;
      Place next{};
      if (ClassicBreak(at, &next)) {
        at = next;
        entering = true;
      } else if (loopTo >= 0) {
        at.row = loopTo;
        entering = false;
      } else if (at.row + 1 < kRows) {
        at.row += 1;
        entering = false;
      } else {
        at = Place{NextPosition(at.position), 0};
        entering = true;
      }
    }
    check_.classicSeconds = seconds;
  }

  // Findings of the cells of every row either player reaches.
  void CheckVisitedRows() {
    const PlayerState& p = g_PlayerState;
    for (int32_t position = 0; position < kMaxPositions; ++position) {
      for (int32_t row = 0; row < kRows; ++row) {
        if (!visited_[static_cast<size_t>(position * kRows + row)]) continue;
        const Place at{position, row};
        for (int32_t c = 0; c < p.channelCount; ++c) CheckCell(at, c);
        CheckFlow(at);
      }
    }
  }

  void CheckLayout(const std::vector<unsigned char>& image) {
    const PlayerState& p = g_PlayerState;
    if (image.size() < 1084 || p.sampleSlotCount != 32) return;
    const Place module{-1, -1};
    if (std::memcmp(&image[1080], "FLT8", 4) == 0) {
      Add(CheckKind::kFlt8Layout, module, -1,
          "tag FLT8: the tracker that writes it stores each 8-channel pattern as a pair of 4-channel patterns "
          "(channels 1-4 for all 64 rows, then channels 5-8); the demo reads 8 cells a row from 2048 bytes, "
          "so its rows 0-31 play that tracker's rows in pairs (row 2r on channels 1-4, row 2r+1 on channels "
          "5-8) of channels 1-4, and its rows 32-63 the same of channels 5-8");
    }
    if (std::memcmp(&image[1080], "M.K.", 4) == 0) {
      size_t sampleBytes = 0;
      for (int32_t s = 1; s < p.sampleSlotCount; ++s) sampleBytes += static_cast<size_t>(p.samples[s].length);
      const size_t patterns = static_cast<size_t>(p.patternCount);
      // A file is taken to hold n channels when its length is what n channels
      // need, give or take less than one four-channel pattern of trailing bytes.
      for (const size_t channels : {8u, 6u}) {
        const size_t needed = 1084 + patterns * 256 * channels + sampleBytes;
        if (image.size() >= needed && image.size() < needed + 1024) {
          Add(CheckKind::kExtraChannels, module, -1,
              "tag M.K. with " + std::to_string(channels) + " channels' worth of pattern data (" +
                  std::to_string(patterns * 256 * (channels - 4)) +
                  " bytes more than 4 channels need): the demo reads 4 channels, so patterns, rows and samples "
                  "start at the wrong bytes");
          break;
        }
      }
    }
  }

  void Sort() {
    std::stable_sort(check_.findings.begin(), check_.findings.end(), [](const CheckFinding& a, const CheckFinding& b) {
      return std::tie(a.position, a.row, a.channel, a.kind) < std::tie(b.position, b.row, b.channel, b.kind);
    });
  }

 private:
  void Visit(Place at) { visited_[static_cast<size_t>(at.position * kRows + at.row)] = true; }

  void CheckCell(Place at, int32_t c) {
    const ModuleNote& n = Cell(at, c);
    const std::string inert = InertEffect(at, c);
    if (!inert.empty()) Add(CheckKind::kInertEffect, at, c, inert);
    if (n.effect == 0xF && n.parameter == 0) {
      Add(CheckKind::kSpeedZero, at, c,
          "F00 stops the song in the classic tracker; the demo plays on, every tick a row (as speed 1)");
    }
    if (n.effect == 0xF && n.parameter >= 32) {
      const int32_t frames = DemoFramesPerTick(n.parameter);
      if (frames != std::lround(ClassicFramesPerTick(n.parameter))) {
        Add(CheckKind::kTempoTick, at, c,
            Format("%s sets tempo %d: the demo's ticks last %d frames (%.3f ms, tempo %.1f), the classic tick "
                   "%.3f ms",
                   EffectText(n).c_str(), n.parameter, frames, frames / 44.1, 110250.0 / frames,
                   2500.0 / n.parameter));
      }
    }
  }

  // Bxx and Dxy: only a break on row 63 and a jump and a break on one row
  // take the two players to different places.
  void CheckFlow(Place at) {
    const PlayerState& p = g_PlayerState;
    Place classic{};
    if (!ClassicBreak(at, &classic)) return;
    const Place demo = DemoNext(at);
    if (demo == classic) return;
    bool jump = false, brk = false;
    int32_t decider = 0;
    std::string effects;
    for (int32_t c = 0; c < p.channelCount; ++c) {
      const ModuleNote& n = Cell(at, c);
      if (n.effect != 0xB && n.effect != 0xD) continue;
      jump = jump || n.effect == 0xB;
      brk = brk || n.effect == 0xD;
      decider = c;
      effects += (effects.empty() ? "" : " and ") + EffectText(n);
    }
    const std::string where = Format("the demo continues at position %d, row %d; the classic tracker at position "
                                     "%d, row %d",
                                     demo.position, demo.row, classic.position, classic.row);
    if (jump && brk) {
      Add(CheckKind::kJumpAndBreak, at, decider,
          effects + ", a jump and a break on one row (the last of them in channel order decides in the demo): " +
              where);
    } else {
      Add(CheckKind::kBreakLastRow, at, decider,
          effects + " on row 63 (the demo's row fetch has already moved to the next position, and the break " +
              "moves on once more): " + where);
    }
  }

  ModuleCheck& check_;
  std::vector<bool> visited_ = std::vector<bool>(static_cast<size_t>(kMaxPositions * kRows));
};

std::string Seconds(double seconds) { return Format("%.3f s", seconds); }

}  // namespace

bool AdmitModuleForCheck(const std::vector<unsigned char>& image, std::string* message) {
  // What playing refuses is refused here too, before the loader sees it.
  if (const auto refusal = JudgeModuleImage(image.data(), image.size())) {
    *message = *refusal;
    return false;
  }
  return LoadModuleImage(image.data(), image.size(), message);
}

ModuleCheck CheckLoadedModule(const std::vector<unsigned char>& image, int64_t limitFrames) {
  ModuleCheck check;
  Checker checker(&check);
  checker.CheckLayout(image);
  checker.WalkDemo();
  checker.WalkClassic(static_cast<double>(limitFrames) / kOutputRate);
  checker.CheckVisitedRows();
  checker.Sort();
  const SongScan scan = ScanSong(1, limitFrames);
  check.demoEnded = scan.ended;
  check.demoFrames = scan.endFrame;
  return check;
}

void PrintModuleCheck(std::FILE* out, const std::string& source, const ModuleCheck& check) {
  const PlayerState& p = g_PlayerState;
  std::fprintf(out, "check: %s\n", source.c_str());
  for (const CheckFinding& f : check.findings) {
    if (f.position < 0) {
      std::fprintf(out, "  module: %s\n", f.text.c_str());
    } else {
      std::fprintf(out, "  position %d (pattern %d), row %d, channel %d: %s\n", f.position, p.orders[f.position],
                   f.row, f.channel + 1, f.text.c_str());
    }
  }
  const double demoSeconds = static_cast<double>(check.demoFrames) / kOutputRate;
  std::fprintf(out, "demo plays:       %s%s\n", check.demoEnded ? "" : "more than ", Seconds(demoSeconds).c_str());
  std::fprintf(out, "classic estimate: %s%s\n", check.classicEnded ? "" : "more than ",
               Seconds(check.classicSeconds).c_str());
  if (check.findings.empty()) {
    std::fprintf(out, "no differences: the demo plays this module by the classic tracker's rules\n");
  } else {
    std::fprintf(out, "%s difference(s) from the classic tracker\n", std::to_string(check.findings.size()).c_str());
  }
}

int RunModuleCheck(const std::string& source, const std::vector<unsigned char>& image, std::FILE* out,
                   std::FILE* err) {
  std::string message;
  if (!AdmitModuleForCheck(image, &message)) {
    std::fprintf(err, "brimora-modplay: %s: %s\n", source.c_str(), message.c_str());
    return 1;
  }
  for (size_t start = 0; start < message.size();) {
    const size_t end = message.find('\n', start);
    std::fprintf(err, "brimora-modplay: %s: %s\n", source.c_str(), message.substr(start, end - start).c_str());
    start = end == std::string::npos ? message.size() : end + 1;
  }
  // As far as brimora-modplay plays: what one WAV file can hold.
  constexpr int64_t kLimitFrames = static_cast<int64_t>(kWavMaxDataBytes / 4) / kBlockFrames * kBlockFrames;
  const ModuleCheck check = CheckLoadedModule(image, kLimitFrames);
  PrintModuleCheck(out, source, check);
  ReleaseModule();
  return check.findings.empty() ? 0 : 3;
}
