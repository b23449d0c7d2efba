/*
 * Plays one module twice, by the demo's rules and by the classic ones, and turns each difference
 * into a finding. CheckModuleFile loads the module for one style and plays it to the end, then
 * does the same for the other; both runs go through the single g_PlayerState, so they cannot
 * overlap. During a run RecordTick copies the channels into a Walk at each tick. Checker then
 * explains differences from the cells first, and only afterwards compares the two Walks for what
 * no cell rule explained. PrintModuleCheck and RunModuleCheck turn the result into text and an
 * exit status.
 */
#include "module_check.h"

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstring>
#include <limits>
#include <map>
#include <set>
#include <tuple>

#include "classic_flow.h"
#include "module_format.h"
#include "module_judge.h"
#include "module_layout.h"
#include "playback.h"
#include "player.h"
#include "wav_file.h"

namespace {

constexpr int32_t kRows = kPatternRows;
// Ticks whose channels are compared one by one: about half an hour at the
// usual tempo; beyond, only the rules of the cells are checked.
constexpr size_t kComparedTicks = 100000;
// A channel position that no row or tick effect has set since the last tick.
constexpr int32_t kUntouched = std::numeric_limits<int32_t>::min();
// Findings of one kind printed one by one; the rest are counted.
constexpr size_t kPrintedPerKind = 12;

// Ordered by position and then row, so that it can be a key in the sets and maps below. Findings
// about the whole module use {-1, -1}.
struct Place {
  int32_t position;
  int32_t row;
  bool operator==(const Place& o) const { return position == o.position && row == o.row; }
  bool operator<(const Place& o) const { return std::tie(position, row) < std::tie(o.position, o.row); }
};

#if defined(__GNUC__)
// The attribute lets the compiler check the arguments against the format string. It sits on a
// declaration of its own because GCC does not accept it there on a definition.
std::string Format(const char* format, ...) __attribute__((format(printf, 1, 2)));
#endif
// The result holds at most 511 characters; vsnprintf cuts off the rest without an error, so a
// longer message needs a larger buffer.
std::string Format(const char* format, ...) {
  char text[512];
  va_list args;
  va_start(args, format);
  std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  return text;
}

// The last position wraps to 0: in a song of 5 positions, 3 leads to 4 and 4 leads to 0.
int32_t NextPosition(int32_t position) { return position + 1 < g_PlayerState.songLength ? position + 1 : 0; }

ModuleCell CellOf(Place at, int32_t channel) { return ClassicCellAt(at.position, at.row, channel); }

std::string EffectText(const ModuleCell& n) { return Format("%X%02X", n.effect, n.parameter); }

// The parameter is read as two decimal digits, not as hex: 0x32 is row 32. A result past the
// pattern becomes row 0, as with 0x64, and a digit above 9 still counts, so 0x1F is 10 + 15 = row
// 25.
int32_t BreakRow(int32_t parameter) {
  const int32_t target = 10 * (parameter >> 4) + (parameter & 0x0F);
  return target > 63 ? 0 : target;
}

// The demo's tick length in frames for a tempo (the sequencer's integer rule).
int32_t DemoFramesPerTick(int32_t tempo) { return kOutputRate / ((tempo * 2) / 5); }
// The classic tick: 2.5 / tempo s.
double ClassicFramesPerTick(int32_t tempo) { return kOutputRate * 2.5 / tempo; }

// Where the demo goes after the row at `at`: its row fetch steps on first,
// then Bxx and Dxy replace position and row, the last of them deciding.
Place DemoNext(Place at) {
  const PlayerState& p = g_PlayerState;
  // Where the song goes with no jump or break. It must be worked out before the effects are read,
  // because Dxy below counts from this place and not from `at`.
  Place fetched{at.position, at.row + 1};
  if (fetched.row >= kRows) fetched = Place{NextPosition(at.position), 0};
  Place next = fetched;
  for (int32_t c = 0; c < p.channelCount; ++c) {
    const ModuleCell n = CellOf(at, c);
    // Replaces the whole target, so a Bxx also discards the row of a Dxy in an earlier channel. A
    // position beyond the song becomes 0.
    if (n.effect == 0xB) next = Place{n.parameter < p.songLength ? n.parameter : 0, 0};
    // Counts from the fetched place and ignores an earlier Bxx. On row 10 of position 4 the fetch
    // is still in position 4 and the break leads to 5; on row 63 the fetch is already in 5, so the
    // break leads to 6.
    if (n.effect == 0xD) next = Place{NextPosition(fetched.position), BreakRow(n.parameter)};
  }
  return next;
}

// Where the classic flow goes after a row that carries Bxx or Dxy (false
// when it carries neither): Bxx names the position and row 0, Dxy the row,
// the last of them in channel order deciding the row; without Bxx the
// position after this one.
bool ClassicBreak(Place at, Place* next) {
  const PlayerState& p = g_PlayerState;
  bool jump = false, brk = false;
  int32_t jumpPosition = 0, row = 0;
  for (int32_t c = 0; c < p.channelCount; ++c) {
    const ModuleCell n = CellOf(at, c);
    if (n.effect == 0xB) {
      jump = true;
      jumpPosition = n.parameter;
      // Channel order matters here: D10 followed by B05 ends at position 5, row 0, while B05
      // followed by D10 ends at position 5, row 10.
      row = 0;
    } else if (n.effect == 0xD) {
      brk = true;
      row = BreakRow(n.parameter);
    }
  }
  // *next is left as it was in this case, so callers may read it only after a true result.
  if (!jump && !brk) return false;
  // A break without a jump counts from the row's own position, even on row 63. This is where the
  // result can differ from DemoNext.
  const int32_t position = jump ? jumpPosition : at.position + 1;
  *next = Place{position < p.songLength ? position : 0, row};
  return true;
}

// The E effects that the demo leaves alone or takes otherwise, with what the
// classic tracker does. Parameters that ask the tracker for what the demo does
// anyway (E30, E40, E70, E90, EE0, an E60 no loop returns to, ECx that cuts at
// the same tick) are no difference; E0x, E8x and EFx do nothing in either.
std::string EffectDifference(Place at, int32_t channel, int32_t speed) {
  const ModuleCell n = CellOf(at, channel);
  if (n.effect != 0xE) return "";
  // The high digit of the parameter picks the E effect and the low digit is its value, so E93
  // gives x = 9 and y = 3.
  const int32_t x = n.parameter >> 4, y = n.parameter & 0x0F;
  const std::string e = EffectText(n);
  switch (x) {
    case 0x3:
      return y == 0 ? "" : e + " (glissando) does nothing here: tone portamento slides smoothly";
    case 0x4:
      return y == 0 ? "" : e + " (vibrato waveform) does nothing here: vibrato keeps the sine, restarted at each note";
    case 0x5:
      return e + " (finetune) here sets the finetune of the sample the cell names, for its later notes on every " +
             "channel; the classic tracker sets it for this channel's notes from this row on";
    case 0x6: {
      if (y == 0) {
        bool loops = false;
        // An E60 only matters if an E6y with y above 0 follows in the same channel of the same
        // pattern, so the search runs from this row to the last one and stops at the first hit.
        for (int32_t r = at.row; r < kRows && !loops; ++r) {
          const ModuleCell later = CellOf(Place{at.position, r}, channel);
          loops = later.effect == 0xE && (later.parameter >> 4) == 0x6 && (later.parameter & 0x0F) > 0;
        }
        if (!loops) return "";
        return e + " (pattern loop start) does nothing here: the loop below it does not repeat";
      }
      return e + " (pattern loop) does nothing here: the rows play once";
    }
    case 0x7:
      return y == 0 ? "" : e + " (tremolo waveform) does nothing here: tremolo keeps the sine, restarted at each note";
    case 0x9:
      return y == 0 ? "" : e + " (retrigger) does nothing here: the note starts once";
    case 0xC:
      return y == 0 ? e + " (note cut at once) does nothing here: the note plays on" : "";
    case 0xD:
      // With neither a note nor a sample number in the cell there is nothing to delay.
      if (y == 0 || (n.period <= 0 && n.sampleNumber == 0)) return "";
      // A row's ticks run from 0 to speed - 1, so at speed 6 an ED6 waits for a tick 6 that never
      // comes, while ED5 still plays on the last tick.
      if (y >= speed) return e + " (note delay beyond the row) plays the note here at the row's first tick; the "
                                 "classic tracker never plays it";
      return e + " (note delay) does nothing here: the note starts on the row's first tick";
    case 0xE:
      return y == 0 ? "" : e + " (pattern delay) does nothing here: the row lasts its speed's ticks once";
    default:
      return "";
  }
}

// One tick of one channel, as the mixer will hear it.
struct ChannelShot {
  int32_t sample;
  int32_t position;  // kUntouched, or the position set at this tick
  float frequency;
  int32_t volume;    // the mix volume, as the mixer clamps it
  // The frequency is compared exactly, with no tolerance, so the smallest difference in pitch
  // counts as a different sound.
  bool operator==(const ChannelShot& o) const {
    if (sample == 0 && o.sample == 0) return true;  // silent either way
    return sample == o.sample && position == o.position && frequency == o.frequency && volume == o.volume;
  }
};

struct RowVisit {
  Place at;
  int32_t speed, tempo;  // after the row's first tick
};

// One way played through up to the song's end (or the limit).
struct Walk {
  bool ended = false;
  int64_t endFrame = 0;
  // Set by PlayThrough before each block, because RecordTick is told only the frame within the
  // block and needs this to get the frame within the song.
  int64_t blockFirstFrame = 0;
  std::vector<FlowTick> ticks;          // the first kComparedTicks
  // Runs parallel to ticks: entry i is the frame at which tick i starts.
  std::vector<int64_t> tickFrames;
  // One flat array: channel ch of tick i is at i * channelCount + ch, so RecordTick must add
  // exactly channelCount entries for each tick it stores.
  std::vector<ChannelShot> channels;    // ticks x channelCount
  std::vector<RowVisit> rows;           // every row begun, in order
  // Has no size limit, unlike rows, so after a very long walk a place can be in here without
  // having an entry in rows.
  std::set<Place> visited;
};

// Callback for Playback::Block, with the Walk handed over as `user`. It reads the channels
// straight from g_PlayerState, so it relies on being called when the tick's effects have been
// applied to them.
void RecordTick(void* user, int32_t frameInBlock, const FlowTick& tick) {
  Walk& w = *static_cast<Walk*>(user);
  // The block in which the song ends can hold further ticks; those belong to the repeat and are
  // dropped.
  if (w.ended) return;
  PlayerState& p = g_PlayerState;
  const int64_t frame = w.blockFirstFrame + frameInBlock;
  // The tick that brings the song back marks its end. Its frame becomes the length, and the tick
  // itself is not stored.
  if (tick.cameBack) {
    w.ended = true;
    w.endFrame = frame;
    return;
  }
  if (tick.rowStart) {
    const Place at{tick.position, tick.row};
    w.visited.insert(at);
    if (w.rows.size() < kComparedTicks * 10) w.rows.push_back(RowVisit{at, tick.speed, tick.tempo});
  }
  if (w.ticks.size() < kComparedTicks) {
    w.ticks.push_back(tick);
    w.tickFrames.push_back(frame);
    for (int32_t c = 0; c < p.channelCount; ++c) {
      const ChannelState& ch = p.channels[c];
      w.channels.push_back(ChannelShot{ch.sampleNumber, ch.position, ch.frequency, std::clamp(ch.mixVolume, 0, 64)});
    }
  }
  // Must come after the channels were copied above. Putting the marker back at every tick means
  // that a different value at the next tick was set in between, which tells a restarted or moved
  // sample from one that plays on.
  for (int32_t c = 0; c < p.channelCount; ++c) p.channels[c].position = kUntouched;
}

// Expects a fresh Walk, since the recording only appends, and a module already loaded into
// g_PlayerState.
void PlayThrough(const PlaybackOptions& options, int64_t limitFrames, Walk* walk) {
  Playback playback(options);
  playback.Start(0);
  PlayerState& p = g_PlayerState;
  for (int32_t c = 0; c < p.channelCount; ++c) p.channels[c].position = kUntouched;
  for (int64_t frame = 0; frame < limitFrames && !walk->ended; frame += kBlockFrames) {
    walk->blockFirstFrame = frame;
    playback.Block(nullptr, RecordTick, walk);
  }
  // Blocks are played whole, so the last one can run past the limit. With a limit of 1000 and
  // blocks of 480 frames, the third covers 960 to 1439; an end found at 1100 is treated as not
  // reached, and the length is given as 1000.
  if (walk->ended && walk->endFrame >= limitFrames) walk->ended = false;
  if (!walk->ended) walk->endFrame = limitFrames;
  p.playing = 0;
}

std::string Describe(const ChannelShot& s) {
  if (s.sample == 0) return "nothing";
  std::string text = Format("sample %d", s.sample);
  // The position carries 10 fraction bits, so 2048 is byte 2. An untouched position is left out of
  // the text.
  if (s.position != kUntouched) text += s.position == 0 ? " from its start" : Format(" from byte %d", s.position >> 10);
  // Turns the mixer frequency back into a period. The test also keeps a frequency of 0 out of the
  // division.
  if (s.frequency > 0.0f) text += Format(" at period %d", static_cast<int>(std::lround(kPeriodClock / s.frequency)));
  return text + Format(", volume %d", s.volume);
}

// Collects findings into the caller's ModuleCheck, which must outlive it. The order of calls
// matters: CheckCells and CheckPitches have to run before CompareChannels, which stays silent
// wherever they have already given a reason, and Sort comes last.
class Checker {
 public:
  Checker(ModuleCheck* check, bool classicVblank) : check_(*check), classicVblank_(classicVblank) {}

  // Findings go in through here so that covered_ stays in step with the list; CompareChannels
  // would otherwise report the same cell a second time.
  void Add(CheckKind kind, Place at, int32_t channel, std::string text) {
    check_.findings.push_back(CheckFinding{kind, at.position, at.row, channel, std::move(text)});
    covered_.insert(std::make_tuple(at.position, at.row, channel));
  }

  // The rules of each cell on the rows that either way plays.
  void CheckCells(const Walk& demo, const Walk& classic) {
    const PlayerState& p = g_PlayerState;
    // emplace keeps the first entry for a key, so a row that is played several times is judged by
    // the speed of its first visit.
    std::map<Place, RowVisit> demoRows, classicRows;
    for (const RowVisit& v : demo.rows) demoRows.emplace(v.at, v);
    for (const RowVisit& v : classic.rows) classicRows.emplace(v.at, v);
    std::set<Place> places = demo.visited;
    places.insert(classic.visited.begin(), classic.visited.end());
    for (const Place& at : places) {
      const auto d = demoRows.find(at);
      const auto c = classicRows.find(at);
      // A row that has no entry in the classic walk, such as one only the demo reaches, is judged
      // at speed 6.
      const int32_t classicSpeed = c != classicRows.end() ? c->second.speed : 6;
      for (int32_t ch = 0; ch < p.channelCount; ++ch) CheckCell(at, ch, classicSpeed);
      CheckFlow(at);
      // The recorded speed is the one after the row's first tick, so an F00 on this very row
      // already shows as 0. Later rows keep that 0 but hold no F00, and the cell test below leaves
      // them out.
      if (d != demoRows.end() && d->second.speed == 0) {
        for (int32_t ch = 0; ch < p.channelCount; ++ch) {
          const ModuleCell n = CellOf(at, ch);
          if (n.effect == 0xF && n.parameter == 0)
            Add(CheckKind::kSpeedZero, at, ch,
                Format("F00 makes the demo's speed 0: it plays every tick a row; the classic tracker ignores F00 "
                       "and plays on at speed %d",
                       classicSpeed));
        }
      }
    }
    // With vertical-blank timing CheckCell reports these values as speeds instead, so there is no
    // classic tempo change to compare with.
    if (!classicVblank_) CheckTempoChanges(demo);
  }

  // Notes whose pitch the demo takes from a finer grid than the tracker's
  // scale: one finding for the module, with the periods concerned.
  void CheckPitches(const Walk& demo, const Walk& classic) {
    const PlayerState& p = g_PlayerState;
    std::set<Place> places = demo.visited;
    places.insert(classic.visited.begin(), classic.visited.end());
    std::map<int32_t, std::pair<int32_t, int32_t>> periods;  // cell period -> demo, classic
    size_t cells = 0, noNote = 0;
    for (const Place& at : places) {
      for (int32_t ch = 0; ch < p.channelCount; ++ch) {
        const ModuleCell n = CellOf(at, ch);
        if (n.period <= 0) continue;
        const int32_t fineTune = n.sampleNumber > 0 ? p.samples[n.sampleNumber].fineTune : 0;
        // The table has eight steps to a semitone, and fineTune moves by single steps. Semitone 12
        // with a finetune of -3 gives 8 + 96 - 3 = 101. The leading 8 leaves room for a finetune
        // of -8 at semitone 0, and the clamp holds the index within 0 to 295.
        const int32_t classicPeriod = PeriodTable[std::clamp(8 + 8 * ClassicSemitone(n.period) + fineTune, 0, 295)];
        const int32_t fine = n.period < 4095 ? FineNoteTable[n.period] : -1;
        if (fine < 0) {
          ++noNote;
          periods.emplace(n.period, std::make_pair(-1, classicPeriod));
          continue;
        }
        const int32_t demoPeriod = PeriodTable[std::clamp(fine + fineTune, 0, 295)];
        // Different grid steps are no difference as long as both lead to the same period.
        if (demoPeriod == classicPeriod) continue;
        // Counts cells, while the map holds each cell period once, with the first pair found for
        // it. The number in the finding can therefore be larger than its list.
        ++cells;
        periods.emplace(n.period, std::make_pair(demoPeriod, classicPeriod));
      }
    }
    if (periods.empty()) return;
    std::string list;
    size_t shown = 0;
    for (const auto& [cell, pair] : periods) {
      // Six periods are written out, lowest first as the map orders them; a seventh only adds the
      // dots.
      if (shown++ == 6) {
        list += ", ...";
        break;
      }
      list += (list.empty() ? "" : ", ") +
              (pair.first < 0 ? Format("%d is no note (the tracker: %d)", cell, pair.second)
                              : Format("%d plays %d (the tracker: %d)", cell, pair.first, pair.second));
    }
    Add(CheckKind::kPitch, Place{-1, -1}, -1,
        Format("%zu note(s) play off the classic tracker's scale: the demo takes a cell's period to the nearest "
               "step of its finer pitch grid below it and plays periods of 914 and above as no note (%zu here), "
               "the tracker takes the nearest semitone: %s",
               cells + noNote, noNote, list.c_str()));
  }

  // Where the two ways play the same rows: the first tick at which a
  // channel sounds different, unless a rule of its cell already says why.
  void CompareChannels(const Walk& demo, const Walk& classic) {
    const PlayerState& p = g_PlayerState;
    const size_t channels = static_cast<size_t>(p.channelCount);
    // Remembers for each channel whether it differed at the previous tick, so that a difference
    // lasting many ticks gives one finding at its start. If a channel differs from tick 10 to 40,
    // agrees at 41 and differs again at 50, only 10 and 50 can be reported.
    std::vector<bool> apart(channels, false);
    bool framesApart = false;
    // Pitches off the tracker's scale are one finding for the whole module.
    const bool pitchFound = HasKind(CheckKind::kPitch);
    const size_t ticks = std::min(demo.ticks.size(), classic.ticks.size());
    for (size_t i = 0; i < ticks; ++i) {
      const FlowTick& d = demo.ticks[i];
      const FlowTick& c = classic.ticks[i];
      if (d.position != c.position || d.row != c.row || d.tick != c.tick) break;  // the flows have parted
      const Place at{d.position, d.row};
      // Only the first shift in time is looked at, since one shift usually moves all the ticks
      // after it. Nothing is added when a finding on this row or a tempo finding already accounts
      // for it.
      if (!framesApart && demo.tickFrames[i] != classic.tickFrames[i]) {
        framesApart = true;
        if (!AnyFindingAt(at) && !HasKind(CheckKind::kTempoTick) && !HasKind(CheckKind::kTempoNextBlock))
          Add(CheckKind::kChannel, at, -1,
              Format("tick %d starts at frame %lld in the demo, at frame %lld in the classic tracker", d.tick,
                     static_cast<long long>(demo.tickFrames[i]), static_cast<long long>(classic.tickFrames[i])));
      }
      for (size_t ch = 0; ch < channels; ++ch) {
        const ChannelShot& ds = demo.channels[i * channels + ch];
        const ChannelShot& cs = classic.channels[i * channels + ch];
        // True when nothing but the frequency can differ. Together with a pitch finding for the
        // module, that counts as agreement.
        const bool pitchOnly = ds.sample == cs.sample && ds.position == cs.position && ds.volume == cs.volume;
        if (ds == cs || (pitchOnly && pitchFound)) {
          apart[ch] = false;
          continue;
        }
        if (apart[ch]) continue;
        // Set before the test for covered cells on purpose: a difference that a cell rule explains
        // stays explained while it lasts, and is not reported from the next row on.
        apart[ch] = true;
        const int32_t channel = static_cast<int32_t>(ch);
        if (covered_.count(std::make_tuple(at.position, at.row, channel)) != 0) continue;
        Add(CheckKind::kChannel, at, channel,
            Format("tick %d: the demo plays %s, the classic tracker %s", d.tick, Describe(ds).c_str(),
                   Describe(cs).c_str()));
      }
    }
  }

  // Works on the file's bytes and not on the player, so it can run before anything is loaded.
  void CheckLayout(const std::vector<unsigned char>& file) {
    const TrueLayout layout = TrueLayoutOf(file);
    if (layout != TrueLayout::kAsTagged) Add(CheckKind::kLayout, Place{-1, -1}, -1, TrueLayoutText(layout));
  }

  void Sort() {
    // Findings for the whole module have -1 throughout and so come first. Where the place is equal
    // the order of CheckKind decides, for example layout before pitch, so reordering that enum
    // changes the report.
    std::stable_sort(check_.findings.begin(), check_.findings.end(), [](const CheckFinding& a, const CheckFinding& b) {
      return std::tie(a.position, a.row, a.channel, a.kind) < std::tie(b.position, b.row, b.channel, b.kind);
    });
  }

 private:
  bool AnyFindingAt(Place at) const {
    for (const CheckFinding& f : check_.findings)
      if (f.position == at.position && f.row == at.row) return true;
    return false;
  }
  bool HasKind(CheckKind kind) const {
    for (const CheckFinding& f : check_.findings)
      if (f.kind == kind) return true;
    return false;
  }

  // The tests are independent of each other, so one cell can give several findings. They look at
  // the cell alone, apart from the row's classic speed, which the note delay needs.
  void CheckCell(Place at, int32_t c, int32_t classicSpeed) {
    const ModuleCell n = CellOf(at, c);
    const std::string effect = EffectDifference(at, c, classicSpeed);
    if (!effect.empty()) Add(CheckKind::kInertEffect, at, c, effect);
    // EffectDifference has already reported a delayed note, so the two note start rules below
    // leave it out.
    const bool delayed = n.effect == 0xE && (n.parameter >> 4) == 0xD && (n.parameter & 0x0F) > 0;
    const bool portamento = n.effect == 0x3 || n.effect == 0x5;
    if (n.sampleNumber > 0 && n.period <= 0 && !portamento && !delayed) {
      Add(CheckKind::kNoteStart, at, c,
          Format("sample %d without a note: the demo restarts it from its start; the classic tracker only sets its "
                 "volume and the sample of the next note, and what plays plays on",
                 n.sampleNumber));
    }
    // Notes below period 4095 for which the demo's table has no step are left out here, because
    // CheckPitches reports them.
    if (n.sampleNumber == 0 && n.period > 0 && !portamento && !delayed && n.effect != 0x0 &&
        (n.period >= 4095 || FineNoteTable[n.period] >= 0)) {
      Add(CheckKind::kNoteStart, at, c,
          Format("a note without a sample number, with %s: the demo plays the new pitch where the sample is; the "
                 "classic tracker restarts the sample",
                 EffectText(n).c_str()));
    }
    const int32_t x = n.parameter >> 4, y = n.parameter & 0x0F;
    // With one digit at 0 both ways slide alike. With A48 the demo slides by 4 - 8 = -4 a tick,
    // while the classic tracker goes up by 4.
    if ((n.effect == 0xA || n.effect == 0x5 || n.effect == 0x6) && x > 0 && y > 0) {
      Add(CheckKind::kEffectRule, at, c,
          Format("%s slides the volume by %d a tick in the demo (up minus down); the classic tracker slides it up by "
                 "%d",
                 EffectText(n).c_str(), x - y, x));
    }
    if (n.effect == 0x9 && n.period <= 0) {
      Add(CheckKind::kEffectRule, at, c,
          Format("%s without a note: the demo moves the playing sample to byte %d; the classic tracker keeps the "
                 "offset for the next note",
                 EffectText(n).c_str(), n.parameter * 256));
    }
    if (n.effect == 0xF && n.parameter >= 32 && classicVblank_) {
      Add(CheckKind::kTempoTick, at, c,
          Format("%s sets tempo %d in the demo; the classic way, timed by the vertical blank as the peers time this "
                 "module, takes it as speed %d",
                 EffectText(n).c_str(), n.parameter, n.parameter));
    } else if (n.effect == 0xF && n.parameter >= 32) {
      const int32_t frames = DemoFramesPerTick(n.parameter);
      // An exact comparison of a whole number with a fraction. At 44100 frames a second, tempo 125
      // gives 882 both ways and no finding; tempo 126 gives 44100 / (252 / 5) = 44100 / 50 = 882
      // in the demo but 875 in the classic tracker.
      if (frames != ClassicFramesPerTick(n.parameter)) {
        Add(CheckKind::kTempoTick, at, c,
            Format("%s sets tempo %d: the demo's ticks last %d frames (%.3f ms, tempo %.1f), the classic tick "
                   "%.3f ms",
                   EffectText(n).c_str(), n.parameter, frames, frames / 44.1, kOutputRate * 2.5 / frames,
                   2500.0 / n.parameter));
      }
    }
  }

  // A tempo change that changes the demo's tick, met where the demo plays.
  void CheckTempoChanges(const Walk& demo) {
    const PlayerState& p = g_PlayerState;
    int32_t tempo = p.initialTempo;
    // demo.rows lists repeated visits too, so this keeps a cell to one finding however often its
    // row is played.
    std::set<std::tuple<int32_t, int32_t, int32_t>> seen;
    for (const RowVisit& v : demo.rows) {
      for (int32_t c = 0; c < p.channelCount; ++c) {
        const ModuleCell n = CellOf(v.at, c);
        if (n.effect != 0xF || n.parameter < 32) continue;
        // Compares tick lengths and not tempos: going from 125 to 126 leaves the demo's tick as it
        // was and is passed over. The insert comes second, so a visit without effect does not use
        // up the cell's one finding.
        if (DemoFramesPerTick(n.parameter) != DemoFramesPerTick(tempo) &&
            seen.insert(std::make_tuple(v.at.position, v.at.row, c)).second) {
          Add(CheckKind::kTempoNextBlock, v.at, c,
              Format("%s changes the tempo from %d to %d: the demo applies it from the next 480-frame block, so "
                     "the ticks begun in this block keep %d frames; the classic tracker changes at once",
                     EffectText(n).c_str(), tempo, n.parameter, DemoFramesPerTick(tempo)));
        }
        // Updated for every tempo cell, reported or not, since the next change is measured against
        // it. Within a row the last channel wins.
        tempo = n.parameter;
      }
    }
  }

  // Bxx and Dxy: a break on row 63, and a jump and a break on one row, take
  // the two ways to different places.
  void CheckFlow(Place at) {
    const PlayerState& p = g_PlayerState;
    Place classic{};
    if (!ClassicBreak(at, &classic)) return;
    const Place demo = DemoNext(at);
    if (demo == classic) return;
    bool jump = false, brk = false;
    // Ends up as the last channel that holds a Bxx or Dxy, and the finding is placed there.
    int32_t decider = 0;
    std::string effects;
    for (int32_t c = 0; c < p.channelCount; ++c) {
      const ModuleCell n = CellOf(at, c);
      if (n.effect != 0xB && n.effect != 0xD) continue;
      jump = jump || n.effect == 0xB;
      brk = brk || n.effect == 0xD;
      decider = c;
      effects += (effects.empty() ? "" : " and ") + EffectText(n);
    }
    const std::string where = Format("the demo continues at position %d, row %d; the classic tracker at position "
                                     "%d, row %d",
                                     demo.position, demo.row, classic.position, classic.row);
    // Jumps alone lead both ways to the same place, and breaks alone differ only when the demo's
    // fetch has left the position. What reaches the else branch is therefore a break on row 63,
    // which is why its text can say so without a test.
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
  const bool classicVblank_;
  std::set<std::tuple<int32_t, int32_t, int32_t>> covered_;
};

const char* KindName(CheckKind kind) {
  // There is no default case, so a compiler that warns about unhandled enum values points out a
  // kind that was added without a name.
  switch (kind) {
    case CheckKind::kLayout: return "layout";
    case CheckKind::kPitch: return "pitch";
    case CheckKind::kInertEffect: return "E effects";
    case CheckKind::kTempoTick: return "tempo ticks";
    case CheckKind::kTempoNextBlock: return "tempo changes";
    case CheckKind::kSpeedZero: return "F00";
    case CheckKind::kBreakLastRow: return "breaks on row 63";
    case CheckKind::kJumpAndBreak: return "jumps and breaks";
    case CheckKind::kNoteStart: return "note starts";
    case CheckKind::kEffectRule: return "effect rules";
    case CheckKind::kChannel: return "what a channel plays";
  }
  return "";
}

std::string Seconds(int64_t frames) { return Format("%.3f s", static_cast<double>(frames) / kOutputRate); }

// Replaces the module in g_PlayerState, so whatever still needs the previous one must be done
// first. Each note is added with a line break at its end, which RunModuleCheck relies on to split
// the message.
bool LoadPrepared(const std::vector<unsigned char>& file, PlayStyle style, std::string* message) {
  const PreparedModule prepared = PrepareModule(file, style);
  if (!LoadModuleImage(prepared.image.data(), prepared.image.size(), message)) return false;
  for (const std::string& note : prepared.notes) *message += note + "\n";
  // Gets the prepared image and not the file as read, so that ClassicPrepare sees the same bytes
  // as the loader. It runs before any cell is read through CellOf.
  ClassicPrepare(prepared.image);
  return true;
}

}  // namespace

bool CheckModuleFile(const std::vector<unsigned char>& file, int64_t limitFrames, ModuleCheck* check,
                     std::string* message) {
  *check = ModuleCheck();
  message->clear();
  // Judged on the raw bytes before any loading, so a refused file leaves the player's state
  // untouched.
  if (const auto refusal = JudgeModuleImage(file.data(), file.size())) {
    *message = *refusal;
    return false;
  }
  const PeersTiming peers = PeersTimingOf(file);
  check->classicVblank = peers.vblank;
  Checker checker(check, peers.vblank);
  checker.CheckLayout(file);
  // Only CheckLayout has run so far, so an empty list means that it found nothing. Any check added
  // above this line would break that.
  const bool sameLayout = check->findings.empty();

  Walk demo;
  if (!LoadPrepared(file, PlayStyle::kDemo, message)) return false;
  PlayThrough(PlaybackOptions{}, limitFrames, &demo);
  // The demo's findings of the cells and the comparison of the channels need
  // the same patterns on both sides; with another layout the durations say it.
  std::string classicMessage;
  Walk classic;
  PlaybackOptions classicOptions;
  classicOptions.style = PlayStyle::kClassic;
  classicOptions.vblank = peers.vblank;
  if (!LoadPrepared(file, PlayStyle::kClassic, &classicMessage)) return false;
  PlayThrough(classicOptions, limitFrames, &classic);
  if (sameLayout) {
    // The player now holds the classic load, and CellOf reads from that for both walks. This is
    // right only because the layouts agree.
    checker.CheckCells(demo, classic);
    checker.CheckPitches(demo, classic);
    checker.CompareChannels(demo, classic);
  }
  checker.Sort();
  check->demoEnded = demo.ended;
  check->demoFrames = demo.endFrame;
  check->classicEnded = classic.ended;
  check->classicFrames = classic.endFrame;
  for (const Place& at : classic.visited) {
    // The condition stops at the first hit; without it a later cell would overwrite the true
    // result.
    for (int32_t c = 0; c < g_PlayerState.channelCount && !check->timingAmbiguous; ++c) {
      const ModuleCell n = CellOf(at, c);
      check->timingAmbiguous = n.effect == 0xF && n.parameter >= 32;
    }
  }
  if (check->timingAmbiguous) {
    // A third run, on the classic module that is still loaded, with only the timing switched. It
    // gives the length and adds no findings.
    Walk other;
    classicOptions.vblank = !peers.vblank;
    PlayThrough(classicOptions, limitFrames, &other);
    check->otherTimingEnded = other.ended;
    check->otherTimingFrames = other.endFrame;
    check->peersTiming = peers.text;
  }
  // Has to stay behind the last use of CellOf and PlayThrough, which need the loaded module.
  ReleaseModule();
  return true;
}

void PrintModuleCheck(std::FILE* out, const std::string& source, const ModuleCheck& check) {
  std::fprintf(out, "check: %s\n", source.c_str());
  std::map<CheckKind, size_t> printed, hidden;
  for (const CheckFinding& f : check.findings) {
    // Counts up after comparing, so findings 1 to 12 of a kind are printed and the thirteenth is
    // the first to be counted as hidden.
    if (printed[f.kind]++ >= kPrintedPerKind) {
      ++hidden[f.kind];
      continue;
    }
    if (f.position < 0) {
      std::fprintf(out, "  module: %s\n", f.text.c_str());
    } else if (f.channel < 0) {
      std::fprintf(out, "  position %d, row %d: %s\n", f.position, f.row, f.text.c_str());
    } else {
      // Channels are stored from 0 and shown from 1.
      std::fprintf(out, "  position %d, row %d, channel %d: %s\n", f.position, f.row, f.channel + 1, f.text.c_str());
    }
  }
  for (const auto& [kind, count] : hidden)
    std::fprintf(out, "  ... and %zu more place(s) of %s\n", count, KindName(kind));
  std::fprintf(out, "demo plays:       %s%s\n", check.demoEnded ? "" : "more than ", Seconds(check.demoFrames).c_str());
  // Indexed by the vblank flag: false picks tempo timing, true vertical-blank timing. The negated
  // flag picks the other one.
  const char* const kTimings[2] = {"tempo timing", "vertical-blank timing"};
  std::fprintf(out, "classic plays:    %s%s%s%s\n", check.classicEnded ? "" : "more than ",
               Seconds(check.classicFrames).c_str(), check.timingAmbiguous ? " with " : "",
               check.timingAmbiguous ? kTimings[check.classicVblank] : "");
  if (check.timingAmbiguous) {
    std::fprintf(out, "                  %s%s with %s%s\n", check.otherTimingEnded ? "" : "more than ",
                 Seconds(check.otherTimingFrames).c_str(), kTimings[!check.classicVblank],
                 check.classicVblank ? "" : " (--vblank)");
    std::fprintf(out, "timing:           ambiguous (Fxx from F20 up is a tempo or a speed); %s; the classic way "
                 "takes %s\n", check.peersTiming.c_str(), kTimings[check.classicVblank]);
  }
  if (check.findings.empty()) {
    std::fprintf(out, "no differences: the demo plays this module by the classic tracker's rules\n");
  } else {
    std::fprintf(out, "%zu difference(s) from the classic tracker\n", check.findings.size());
  }
}

int RunModuleCheck(const std::string& source, const std::vector<unsigned char>& image, std::FILE* out,
                   std::FILE* err) {
  std::string message;
  // As far as brimora-modplay plays: what one WAV file can hold.
  constexpr int64_t kLimitFrames = static_cast<int64_t>(kWavMaxDataBytes / 4) / kBlockFrames * kBlockFrames;
  ModuleCheck check;
  if (!CheckModuleFile(image, kLimitFrames, &check, &message)) {
    std::fprintf(err, "brimora-modplay: %s: %s\n", source.c_str(), message.c_str());
    return 1;
  }
  // Prints one line for each line of the message. A last line without a line break is still
  // printed, and a line break at the very end adds no empty line.
  for (size_t start = 0; start < message.size();) {
    const size_t end = message.find('\n', start);
    std::fprintf(err, "brimora-modplay: %s: %s\n", source.c_str(), message.substr(start, end - start).c_str());
    start = end == std::string::npos ? message.size() : end + 1;
  }
  PrintModuleCheck(out, source, check);
  // A module that differs is told apart from a refused file by the status, 3 against 1, so scripts
  // can tell the two cases apart.
  return check.findings.empty() ? 0 : 3;
}
