/*
 * Plays a prepared module tick by tick and renders it in fixed blocks. ClassicBlock mixes up to
 * the next tick boundary, lets HandleTickBoundary act there, and goes on until the block is full.
 * A boundary begins a row, repeats a delayed one or runs the effects of a later tick, and the
 * place of the next row is settled when a row begins. The row flow is kept in g_Flow and the
 * sounding channels in g_PlayerState, so there is one song at a time. ClassicPrepare must run
 * after each load, before ClassicStart, because it sizes the cells and the table of played rows.
 */
#include "classic_flow.h"

#include <algorithm>

#include "module_format.h"
#include "player.h"

namespace {

// The trackers' pitch range: the highest and lowest finetune-0 periods.
constexpr int32_t kHighestPeriod = 113;
constexpr int32_t kLowestPeriod = 856;
constexpr int32_t kSemitones = 36;

struct Cell {
  int32_t sample;  // 0 = none (and numbers beyond the sample slots)
  int32_t period;  // as stored; 0 = no note
  int32_t effect;
  int32_t parameter;
};

// What the tracker keeps per channel beyond the player's channel record.
struct Channel {
  int32_t instrument = 0;  // the sample the next note plays
  int32_t fineTune = 0;    // of that sample; E5x changes it for this channel
  // Stays -1 until a note is struck, and arpeggio then plays the plain period. A tone portamento
  // leaves it alone, so arpeggio counts from the last struck note.
  int32_t semitone = -1;   // of the last note
  int32_t vibratoPosition = 0, tremoloPosition = 0;  // 0..31
  bool vibratoSecondHalf = false, tremoloSecondHalf = false;
  int32_t vibratoWave = 0, tremoloWave = 0;  // E4x, E7x: bits 0-1 the wave, bit 2 keep the position
  bool glissando = false;
  // Kept when the position changes. A loopCount of 0 means that no loop is running on this
  // channel.
  int32_t loopRow = 0, loopCount = 0;
  int32_t offsetMemory = 0;
  Cell delayed{};            // EDx: the note that waits for its tick
  int32_t delayedTick = -1;  // -1: none waiting
};

struct Flow {
  std::vector<Cell> cells;  // [pattern][row][channel]
  int32_t channels = 4;
  int32_t patterns = 0;
  bool vblank = false;

  int32_t position = 0, row = 0;  // the row playing
  int32_t tick = 0;               // within the current pass of the row
  int32_t pass = 0, passes = 1;   // pattern delay: passes = 1 + EEx
  int32_t speed = 6, tempo = 125;
  // Set when the row starts and taken over at its last tick, so that position and row name the
  // playing row until then.
  int32_t nextPosition = 0, nextRow = 0;
  bool loopBack = false;          // the row's E6x jumps back
  int32_t framesLeftInTick = 0;
  int32_t tickCarry = 0;          // 1/tempo frames carried from tick to tick
  bool fetchRow = true;           // the next boundary starts a row

  std::vector<Channel> channel;
  std::vector<uint8_t> played;    // [position][row]: rows of the current pass
  int32_t replayPosition = -1;    // a pattern loop plays the rows of this position
  int32_t replayUntil = -1;       // up to this one again
  FlowTick last;
};
Flow g_Flow;

const Cell& CellAt(int32_t position, int32_t row, int32_t c) {
  const PlayerState& p = g_PlayerState;
  const int32_t pattern = std::min(p.orders[position & 0x7F], g_Flow.patterns - 1);
  return g_Flow.cells[(static_cast<size_t>(pattern) * kPatternRows + static_cast<size_t>(row)) * g_Flow.channels +
                      static_cast<size_t>(c)];
}

// The table holds eight finetune steps per semitone. Semitones 0 to 35 with finetunes -8 to 7 fill
// the indexes 0 to 295 exactly; the clamp matters for arpeggio, where semitone 35 + 4 would give
// 320 and reads entry 295 instead.
int32_t SemitonePeriod(int32_t semitone, int32_t fineTune) {
  return PeriodTable[std::clamp(8 + 8 * semitone + fineTune, 0, 295)];
}

int32_t SignedFineTune(int32_t nibble) { return nibble > 7 ? nibble - 16 : nibble; }

// Gives only a size; the caller adds it in the first half of the wave and subtracts it in the
// second. The ramp runs from 0 to 248, then from 255 down to 7. The position must be 0 to 31.
int32_t WaveValue(int32_t wave, int32_t position, bool secondHalf) {
  switch (wave & 3) {
    case 0:
      return VibratoTable[position];
    case 1:
      return secondHalf ? 255 - position * 8 : position * 8;
    default:
      return 255;
  }
}

// One subtraction is enough because a speed is a single hex digit, at most 15: position 28 with
// speed 6 becomes 2 in the other half.
void AdvanceWave(int32_t* position, bool* secondHalf, int32_t speed) {
  *position += speed;
  if (*position > 31) {
    *position -= 32;
    *secondHalf = !*secondHalf;
  }
}

// Sets the channel's own volume and the volume mixed together, which also ends whatever offset a
// tremolo had left in mixVolume.
void SetVolume(ChannelState& ch, int32_t volume) {
  ch.volume = std::clamp(volume, 0, 64);
  ch.mixVolume = ch.volume;
}

// The upper digit wins when both are set: parameter 35 hex slides up by 3 and ignores the 5.
void VolumeSlide(ChannelState& ch, int32_t parameter) {
  const int32_t x = parameter >> 4, y = parameter & 0x0F;
  SetVolume(ch, ch.volume + (x > 0 ? x : -y));
}

// Stops exactly at the target: from 428 towards 381 at speed 20 the period goes 408, 388, 381. The
// target stays set afterwards, so further ticks change nothing.
void TonePortamento(ChannelState& ch, const Channel& c) {
  if (ch.portaTarget <= 0) return;
  if (ch.period < ch.portaTarget) {
    ch.period = std::min(ch.period + ch.portaSpeed, ch.portaTarget);
  } else if (ch.period > ch.portaTarget) {
    ch.period = std::max(ch.period - ch.portaSpeed, ch.portaTarget);
  }
  // Glissando rounds only what is heard. Were the rounded value stored in ch.period, a slow slide
  // could fall back to the same semitone on each tick and never arrive.
  int32_t heard = ch.period;
  if (c.glissando) {
    // The semitone of the channel's finetune at or above the pitch reached.
    for (int32_t s = 0; s < kSemitones; ++s) {
      const int32_t at = SemitonePeriod(s, c.fineTune);
      if (at <= ch.period) {
        heard = at;
        break;
      }
    }
  }
  ApplyFrequencyRule(ch, heard);
}

// Bends the pitch around ch.period without changing it, so the note returns to its place when the
// vibrato ends. A wave value of 255 at depth 4 gives 1020 >> 7, a swing of 7 period units.
void Vibrato(ChannelState& ch, Channel& c) {
  const int32_t d = (WaveValue(c.vibratoWave, c.vibratoPosition, c.vibratoSecondHalf) * ch.vibratoDepth) >> 7;
  ApplyFrequencyRule(ch, c.vibratoSecondHalf ? ch.period - d : ch.period + d);
  AdvanceWave(&c.vibratoPosition, &c.vibratoSecondHalf, ch.vibratoSpeed);
}

// Changes mixVolume alone, leaving ch.volume as the centre of the swing. The shift is one less
// than for vibrato: 255 at depth 4 gives 15 volume steps.
void Tremolo(ChannelState& ch, Channel& c) {
  const int32_t d = (WaveValue(c.tremoloWave, c.tremoloPosition, c.tremoloSecondHalf) * ch.tremoloDepth) >> 6;
  ch.mixVolume = std::clamp(c.tremoloSecondHalf ? ch.volume - d : ch.volume + d, 0, 64);
  AdvanceWave(&c.tremoloPosition, &c.tremoloSecondHalf, ch.tremoloSpeed);
}

// The sample part and the note part of a cell: at the row's first tick, or
// at the tick that EDx names.
void StartNote(int32_t index, const Cell& cell) {
  PlayerState& p = g_PlayerState;
  ChannelState& ch = p.channels[index];
  Channel& c = g_Flow.channel[static_cast<size_t>(index)];
  const bool portamento = cell.effect == 0x3 || cell.effect == 0x5;
  if (cell.sample > 0) {
    c.instrument = cell.sample;
    c.fineTune = p.samples[cell.sample].fineTune;
    SetVolume(ch, p.samples[cell.sample].volume);
  }
  // A sample number without a note has by now set the volume and the instrument for later, while
  // ch.sampleNumber still names the sample that is playing.
  if (cell.period <= 0) return;
  // Must follow the sample's finetune, which it overrides, and precede the period worked out from
  // it. E52 gives +2 and E5F gives -1.
  if (cell.effect == 0xE && (cell.parameter >> 4) == 0x5) c.fineTune = SignedFineTune(cell.parameter & 0x0F);
  const int32_t semitone = ClassicSemitone(cell.period);
  const int32_t period = SemitonePeriod(semitone, c.fineTune);
  // A slide only receives a new target; returning here keeps the sample running from where it is.
  if (portamento) {
    ch.portaTarget = period;
    return;
  }
  c.semitone = semitone;
  ch.period = period;
  ch.sampleNumber = c.instrument;
  ch.position = 0;
  if (cell.effect == 0x9) {
    if (cell.parameter > 0) c.offsetMemory = cell.parameter;
    const ModuleSample& smp = p.samples[c.instrument];
    const int32_t offset = c.offsetMemory * 256;
    // An offset beyond the sample: a looping sample plays its loop, another
    // nothing.
    if (offset < smp.length) {
      // Sample positions carry 10 fraction bits. Parameter 10 hex starts at sample 4096, stored as
      // 4096 << 10.
      ch.position = offset << 10;
    } else {
      ch.position = (smp.loopLength > 2 ? smp.loopStart : smp.length) << 10;
    }
  }
  if ((c.vibratoWave & 4) == 0) {
    c.vibratoPosition = 0;
    c.vibratoSecondHalf = false;
  }
  if ((c.tremoloWave & 4) == 0) {
    c.tremoloPosition = 0;
    c.tremoloSecondHalf = false;
  }
}

// The effects of the row's first tick, and where the row flow goes next.
struct RowFlow {
  // One record serves all channels of a row, so a later channel overwrites an earlier one. A
  // jumpPosition of -1 means the next position, and a loopTo of -1 means no loop.
  bool jump = false;
  int32_t jumpPosition = -1;
  int32_t breakRow = 0;
  int32_t loopTo = -1;
  int32_t delay = 0;
};

// Runs after the cell's note has started, unless EDx holds it back. Changes to ch.period are heard
// only because StartRow applies the frequency rule afterwards.
void RowEffects(int32_t index, const Cell& cell, RowFlow* flow) {
  PlayerState& p = g_PlayerState;
  ChannelState& ch = p.channels[index];
  Channel& c = g_Flow.channel[static_cast<size_t>(index)];
  const int32_t x = cell.parameter >> 4, y = cell.parameter & 0x0F;
  switch (cell.effect) {
    case 0x3:
      if (cell.parameter > 0) ch.portaSpeed = cell.parameter;
      break;
    case 0x4:
      if (x > 0) ch.vibratoSpeed = x;
      if (y > 0) ch.vibratoDepth = y;
      break;
    case 0x7:
      if (x > 0) ch.tremoloSpeed = x;
      if (y > 0) ch.tremoloDepth = y;
      break;
    case 0x9:
      if (cell.parameter > 0) c.offsetMemory = cell.parameter;
      break;
    case 0xB:
      flow->jump = true;
      flow->jumpPosition = cell.parameter;
      // B05 followed by D10 on a later channel leads to position 5, row 10; in the other order
      // this line clears the row and the song goes to row 0.
      flow->breakRow = 0;
      break;
    case 0xC:
      SetVolume(ch, cell.parameter);
      break;
    case 0xD:
      flow->jump = true;
      // The digits are read as decimal: D32 goes to row 32, and D64 lies beyond the pattern and
      // goes to row 0.
      flow->breakRow = 10 * x + y > 63 ? 0 : 10 * x + y;
      break;
    case 0xE:
      switch (x) {
        case 0x1:
          ch.period = std::max(ch.period - y, kHighestPeriod);
          break;
        case 0x2:
          ch.period = std::min(ch.period + y, kLowestPeriod);
          break;
        case 0x3:
          c.glissando = y != 0;
          break;
        case 0x4:
          c.vibratoWave = y;
          break;
        case 0x5:
          if (cell.period <= 0) c.fineTune = SignedFineTune(y);
          break;
        // E62 jumps back twice, so the rows play three times: the first visit sets the count to 2,
        // the second lowers it to 1 and jumps, the third reaches 0 and goes on.
        case 0x6:
          if (y == 0) {
            c.loopRow = g_Flow.row;
          } else if (c.loopCount == 0) {
            c.loopCount = y;
            flow->loopTo = c.loopRow;
          } else if (--c.loopCount > 0) {
            flow->loopTo = c.loopRow;
          }
          break;
        case 0x7:
          c.tremoloWave = y;
          break;
        case 0x9:
          // Without a note the row's first tick retriggers too.
          if (y > 0 && cell.period <= 0) ch.position = 0;
          break;
        case 0xA:
          SetVolume(ch, ch.volume + y);
          break;
        case 0xB:
          SetVolume(ch, ch.volume - y);
          break;
        case 0xC:
          if (y == 0) SetVolume(ch, 0);
          break;
        case 0xE:
          flow->delay = y;
          break;
        default:
          break;
      }
      break;
    case 0xF:
      // Ignoring zero keeps the speed at 1 or more. The tempo is set only from 32 up, so
      // TickFrames never divides by zero.
      if (cell.parameter == 0) break;
      if (g_Flow.vblank || cell.parameter < 32) {
        g_Flow.speed = cell.parameter;
      } else {
        g_Flow.tempo = cell.parameter;
      }
      break;
    default:
      break;
  }
}

// The effects of every other tick; `tick` counts within the row's pass.
void TickEffects(int32_t index, const Cell& cell, int32_t tick) {
  PlayerState& p = g_PlayerState;
  ChannelState& ch = p.channels[index];
  Channel& c = g_Flow.channel[static_cast<size_t>(index)];
  const int32_t x = cell.parameter >> 4, y = cell.parameter & 0x0F;
  switch (cell.effect) {
    // Parameter 47 hex cycles through the note, 4 semitones up and 7 semitones up. The count
    // restarts with each pass of the row.
    case 0x0:
      if (cell.parameter > 0) {
        const int32_t phase = tick % 3;
        if (phase == 0 || c.semitone < 0) {
          ApplyFrequencyRule(ch, ch.period);
        } else {
          ApplyFrequencyRule(ch, SemitonePeriod(c.semitone + (phase == 1 ? x : y), c.fineTune));
        }
      }
      break;
    case 0x1:
      // Without this test a channel that has had no note would be lifted from period 0 to the
      // limit and be given a pitch.
      if (ch.period > 0) {
        ch.period = std::max(ch.period - cell.parameter, kHighestPeriod);
        ApplyFrequencyRule(ch, ch.period);
      }
      break;
    case 0x2:
      if (ch.period > 0) {
        ch.period = std::min(ch.period + cell.parameter, kLowestPeriod);
        ApplyFrequencyRule(ch, ch.period);
      }
      break;
    case 0x3:
      TonePortamento(ch, c);
      break;
    case 0x4:
      Vibrato(ch, c);
      break;
    case 0x5:
      TonePortamento(ch, c);
      VolumeSlide(ch, cell.parameter);
      break;
    case 0x6:
      Vibrato(ch, c);
      VolumeSlide(ch, cell.parameter);
      break;
    case 0x7:
      Tremolo(ch, c);
      break;
    case 0xA:
      VolumeSlide(ch, cell.parameter);
      break;
    case 0xE:
      if (x == 0x9 && y > 0 && tick % y == 0) ch.position = 0;
      if (x == 0xC && tick == y) SetVolume(ch, 0);
      // delayedTick is not cleared here, so a pattern delay strikes the note again in each repeat.
      // At a tick not below the speed it is never reached.
      if (x == 0xD && tick == c.delayedTick) {
        StartNote(index, c.delayed);
        ApplyFrequencyRule(ch, ch.period);
      }
      break;
    default:
      break;
  }
}

// The first tick of a repeat of a delayed row: the tracker's counter is back
// at 0, so the effects that act there act again (fine slides, retrigger,
// EC0), and those of every other tick run as on any tick.
void RepeatEffects(int32_t index, const Cell& cell) {
  ChannelState& ch = g_PlayerState.channels[index];
  const int32_t x = cell.parameter >> 4, y = cell.parameter & 0x0F;
  if (cell.effect == 0xE) {
    if (x == 0x1) ch.period = std::max(ch.period - y, kHighestPeriod);
    if (x == 0x2) ch.period = std::min(ch.period + y, kLowestPeriod);
    if (x == 0xA) SetVolume(ch, ch.volume + y);
    if (x == 0xB) SetVolume(ch, ch.volume - y);
    if (x == 0x9 && y > 0) ch.position = 0;
    if (x == 0xC && y == 0) SetVolume(ch, 0);
    if (x == 0x1 || x == 0x2) ApplyFrequencyRule(ch, ch.period);
    return;
  }
  TickEffects(index, cell, 0);
}

uint8_t& Played(int32_t position, int32_t row) {
  return g_Flow.played[static_cast<size_t>(position & 0x7F) * kPatternRows + static_cast<size_t>(row)];
}

void StartRow() {
  PlayerState& p = g_PlayerState;
  Flow& f = g_Flow;
  // Where the song comes back to a row it has played, a pass ends: the rows
  // that a pattern loop plays again are not counted.
  const bool replay = f.position == f.replayPosition && f.row <= f.replayUntil;
  // Playing past the looped rows, or in another position, ends the exemption, and later returns
  // count again.
  if (!replay) f.replayPosition = f.replayUntil = -1;
  f.last.cameBack = !replay && Played(f.position, f.row) != 0;
  // The new pass starts with only the current row marked, so it ends when the song next comes back
  // to a row played since.
  if (f.last.cameBack) std::fill(f.played.begin(), f.played.end(), 0);
  Played(f.position, f.row) = 1;

  RowFlow flow;
  for (int32_t i = 0; i < f.channels; ++i) {
    const Cell& cell = CellAt(f.position, f.row, i);
    Channel& c = f.channel[static_cast<size_t>(i)];
    // Drops a note whose tick never came, so that it cannot sound in a later row.
    c.delayedTick = -1;
    const bool delayed = cell.effect == 0xE && (cell.parameter >> 4) == 0xD && (cell.parameter & 0x0F) > 0;
    if (delayed) {
      c.delayed = cell;
      c.delayedTick = cell.parameter & 0x0F;
    } else {
      StartNote(i, cell);
    }
    RowEffects(i, cell, &flow);
    ApplyFrequencyRule(p.channels[i], p.channels[i].period);
  }
  f.passes = 1 + flow.delay;
  f.loopBack = flow.loopTo >= 0;
  // A loop wins over a jump, and a jump over the plain next row. Positions at or beyond the song's
  // length lead to 0.
  if (f.loopBack) {
    f.nextPosition = f.position;
    f.nextRow = flow.loopTo;
  } else if (flow.jump) {
    const int32_t to = flow.jumpPosition >= 0 ? flow.jumpPosition : f.position + 1;
    f.nextPosition = to < p.songLength ? to : 0;
    f.nextRow = flow.breakRow;
  } else if (f.row + 1 < kPatternRows) {
    f.nextPosition = f.position;
    f.nextRow = f.row + 1;
  } else {
    f.nextPosition = f.position + 1 < p.songLength ? f.position + 1 : 0;
    f.nextRow = 0;
  }
}

// Call once per boundary, as each call moves the carry on. At tempo 125 a tick is exactly 882
// frames; at 128 the lengths run 861, 861, 861, 862 while the remainders 42, 84 and 126 build up.
int32_t TickFrames() {
  Flow& f = g_Flow;
  if (f.vblank) return kOutputRate / 50;
  // 2.5 / tempo s: 110250 / tempo frames, the remainder carried on.
  const int32_t total = f.tickCarry + kOutputRate * 5 / 2;
  f.tickCarry = total % f.tempo;
  return total / f.tempo;
}

void HandleTickBoundary() {
  Flow& f = g_Flow;
  // The carry counts 1/tempo frames and must be rescaled when the tempo changes: 42 at tempo 128
  // becomes 21 at tempo 64.
  const int32_t tempoBefore = f.tempo;
  f.last.rowStart = f.fetchRow;
  f.last.cameBack = false;
  if (f.fetchRow) {
    f.fetchRow = false;
    f.tick = 0;
    f.pass = 0;
    StartRow();
  } else if (f.tick == 0) {
    for (int32_t i = 0; i < f.channels; ++i) RepeatEffects(i, CellAt(f.position, f.row, i));
  } else {
    for (int32_t i = 0; i < f.channels; ++i) TickEffects(i, CellAt(f.position, f.row, i), f.tick);
  }
  // Recorded before the counters move on. After this call f.position and f.row may already name
  // the next row, so callers read f.last.
  f.last.position = f.position;
  f.last.row = f.row;
  f.last.tick = f.pass * f.speed + f.tick;
  f.last.speed = f.speed;
  f.last.tempo = f.tempo;
  // A new tempo keeps the fraction of a frame already carried.
  if (f.tempo != tempoBefore) f.tickCarry = f.tickCarry * f.tempo / tempoBefore;
  if (++f.tick >= f.speed) {
    f.tick = 0;
    if (++f.pass >= f.passes) {
      if (f.loopBack) {
        if (f.replayPosition != f.position) f.replayUntil = -1;
        f.replayPosition = f.position;
        // Keeps the furthest row among the loops of this position, so that a shorter inner loop
        // does not make the outer loop's rows count as a return.
        f.replayUntil = std::max(f.replayUntil, f.row);
      }
      f.position = f.nextPosition;
      f.row = f.nextRow;
      f.fetchRow = true;
    }
  }
}

}  // namespace

int32_t ClassicSemitone(int32_t period) {
  if (period >= 4095) return 0;
  // FineNoteTable gives 8 + 96 log2(856 / period), truncated toward zero; the
  // nearest semitone is floor((that - 4) / 8), unchanged by the truncation.
  const int32_t fine = FineNoteTable[std::max(period, 1)];
  // Period 428 lies an octave above 856, so its table value is 104 and (104 - 4) / 8 gives
  // semitone 12.
  const int32_t shifted = fine - 4;
  const int32_t semitone = shifted >= 0 ? shifted / 8 : -((-shifted + 7) / 8);
  return std::clamp(semitone, 0, kSemitones - 1);
}

void ClassicPrepare(const std::vector<unsigned char>& image) {
  const PlayerState& p = g_PlayerState;
  Flow& f = g_Flow;
  const ModuleBytes in{image.data(), image.size()};
  const ModuleLayout& layout = ProgramTagChannels(in) > 0 ? kLayout31 : kLayout15;
  f.channels = p.channelCount;
  f.patterns = p.patternCount;
  f.cells.assign(static_cast<size_t>(f.patterns) * kPatternRows * static_cast<size_t>(f.channels), Cell{});
  size_t offset = layout.patternsAt;
  // The cells lie in the file by pattern, row and channel, the order CellAt reckons with, so one
  // running offset reads them all.
  for (Cell& cell : f.cells) {
    const ModuleCell stored = DecodeCell(in, offset);
    offset += kCellBytes;
    // The loader's repair: a sample number without a slot names no sample.
    cell.sample = stored.sampleNumber < p.sampleSlotCount ? stored.sampleNumber : 0;
    cell.period = stored.period;
    cell.effect = stored.effect;
    cell.parameter = stored.parameter;
  }
  f.played.assign(static_cast<size_t>(kOrderEntries) * kPatternRows, 0);
}

void ClassicStart(int32_t position, bool vblank) {
  PlayerState& p = g_PlayerState;
  Flow& f = g_Flow;
  for (int32_t c = 0; c < p.channelCount; ++c) p.channels[c] = ChannelState();
  f.channel.assign(static_cast<size_t>(f.channels), Channel());
  f.vblank = vblank;
  f.position = std::clamp(position, 0, kOrderEntries - 1);
  f.row = 0;
  f.tick = 0;
  f.pass = 0;
  f.passes = 1;
  f.speed = 6;
  f.tempo = 125;
  // With no frames left, the first block begins with a tick boundary and so fetches the row at
  // once.
  f.framesLeftInTick = 0;
  f.tickCarry = 0;
  f.fetchRow = true;
  f.loopBack = false;
  std::fill(f.played.begin(), f.played.end(), 0);
  f.replayPosition = f.replayUntil = -1;
  f.last = FlowTick();
}

// Cuts the current tick short but keeps the speed, the tempo and the channels, so sounding notes
// and effect memories carry over. It clears the played rows, so ClassicMarkPlayed has to come
// after it.
void ClassicSeek(int32_t position) {
  Flow& f = g_Flow;
  f.position = std::clamp(position, 0, kOrderEntries - 1);
  f.row = 0;
  f.tick = 0;
  f.pass = 0;
  f.framesLeftInTick = 0;
  f.fetchRow = true;
  f.replayPosition = f.replayUntil = -1;
  std::fill(f.played.begin(), f.played.end(), 0);
}

ModuleCell ClassicCellAt(int32_t position, int32_t row, int32_t channel) {
  const Cell& c = CellAt(position, row, channel);
  return ModuleCell{c.sample, c.period, c.effect, c.parameter};
}

void ClassicMarkPlayed(int32_t position) {
  for (int32_t row = 0; row < kPatternRows; ++row) Played(position, row) = 1;
}

const FlowTick& ClassicLastTick() { return g_Flow.last; }

// Ticks may span blocks. With 480-frame blocks and 882-frame ticks, the first block leaves 402
// frames; the second mixes those, meets a boundary at offset 402 and mixes 78 of the next tick.
void ClassicBlock(int16_t* out) {
  Flow& f = g_Flow;
  int32_t framesToGo = kBlockFrames;
  int32_t offset = 0;
  while (framesToGo > 0) {
    if (f.framesLeftInTick == 0) {
      HandleTickBoundary();
      // Worked out after the boundary, so that an Fxx tempo already sets the length of the tick on
      // which it is read.
      f.framesLeftInTick = TickFrames();
      if (g_TickBoundaryHook != nullptr) g_TickBoundaryHook(offset);
    }
    const int32_t n = std::min(f.framesLeftInTick, framesToGo);
    if (out != nullptr) MixChannels(g_MixLeft + offset, g_MixRight + offset, n);
    f.framesLeftInTick -= n;
    framesToGo -= n;
    offset += n;
  }
  if (out != nullptr) CrossMixFrames(g_MixLeft, g_MixRight, kBlockFrames, out);
}
