// The player's clock and row interpreter.
//
// A block of blockFrames frames is split at tick boundaries. Frames per tick
// come from the tempo at the start of the block, so a tempo set by Fxx inside a
// block takes effect from the next block on. Every speed-th tick fetches and
// processes a row; the others run the tick effects. The song never ends: it
// wraps to order position 0.
#include <algorithm>

#include "module_format.h"
#include "player.h"

void (*g_TickBoundaryHook)(int32_t frameInBlock) = nullptr;

namespace {

// The argument is 64-bit so that the caller's sum is formed without overflow before it is cut to
// +-kPeriodLimit.
int32_t ClampPeriod(int64_t period) {
  return static_cast<int32_t>(std::clamp<int64_t>(period, -kPeriodLimit, kPeriodLimit));
}

const ModuleSample& ChannelSample(const ChannelState& ch) { return g_PlayerState.samples[ch.sampleNumber]; }

// Runs one tick. The song position is advanced before ProcessRow, so Bxx and Dxx there replace the
// next row, not the current one.
void HandleTickBoundary() {
  PlayerState& p = g_PlayerState;
  if (p.tick == 0) {
    // Kept as a pointer because the tick effects read this row after row and orderPosition have
    // moved on.
    p.currentRow = &p.patterns[p.orders[p.orderPosition]].rows[p.row];
    p.row += 1;
    if (p.row >= 64) {
      p.row = 0;
      p.orderPosition += 1;
      if (p.orderPosition >= p.songLength) p.orderPosition = 0;
    }
    ProcessRow();
  } else {
    ProcessTickEffects();
  }
  p.tick += 1;
  // Speed 6 gives one row tick (0) and five effect ticks (1..5); speed 0 or 1 makes every tick a
  // row tick.
  if (p.tick >= p.speed) p.tick = 0;
}

}  // namespace

void ApplyFrequencyRule(ChannelState& channel, int32_t period) {
  if (period > 0) channel.frequency = kPeriodClock / static_cast<float>(period);
}

void AddChannelVolume(int32_t channelIndex, int32_t delta) {
  ChannelState& ch = g_PlayerState.channels[channelIndex];
  ch.volume = std::clamp(ch.volume + delta, 0, 64);
}

bool StartPlayer() {
  PlayerState& p = g_PlayerState;
  if (p.playing == 1) return true;
  for (int32_t c = 0; c < p.channelCount; ++c) p.channels[c] = ChannelState();
  p.tempo = p.initialTempo;
  p.speed = 6;
  // With no frames left, the first block opens with a tick boundary, which fetches row 0.
  p.framesLeftInTick = 0;
  p.orderPosition = 0;
  p.row = 0;
  p.tick = 0;
  p.currentRow = &p.patterns[p.orders[0]].rows[0];
  p.playing = 1;
  return true;
}

namespace {

// The block loop. Without mixing it moves the song on exactly as with it: the
// mixer changes nothing the sequencer reads but the channels' positions.
template <bool kMix>
void RunBlock() {
  PlayerState& p = g_PlayerState;
  // Integer steps: tempo 125 gives 250 / 5 = 50 ticks a second and 882 frames a tick. The tempo
  // must be at least 3, or the divisor is 0.
  const int32_t framesPerTick = kOutputRate / ((p.tempo * 2) / 5);
  int32_t framesToGo = p.blockFrames;
  int32_t offset = 0;
  while (framesToGo > 0) {
    if (p.framesLeftInTick == 0) {
      HandleTickBoundary();
      p.framesLeftInTick = framesPerTick;
      if (g_TickBoundaryHook != nullptr) g_TickBoundaryHook(offset);
    }
    // A tick may span blocks: with 882-frame ticks and 480-frame blocks, the first block leaves
    // 402 frames, and the second meets the next boundary at offset 402.
    const int32_t n = std::min(p.framesLeftInTick, framesToGo);
    if (kMix) MixChannels(g_MixLeft + offset, g_MixRight + offset, n);
    p.framesLeftInTick -= n;
    framesToGo -= n;
    offset += n;
  }
}

}  // namespace

bool RenderBlock() {
  RunBlock<true>();
  return true;
}

void AdvanceBlockUnmixed() { RunBlock<false>(); }

void ProcessRow() {
  PlayerState& p = g_PlayerState;
  // Jumps are gathered here and stored after the loop, so each channel sees the same position; a
  // later channel's Bxx or Dxx replaces an earlier one's.
  int32_t pendingPosition = p.orderPosition;
  int32_t pendingRow = p.row;
  for (int32_t i = 0; i < p.channelCount; ++i) {
    const ModuleNote& note = p.currentRow->notes[i];
    ChannelState& ch = p.channels[i];
    const bool portamento = note.effect == 3 || note.effect == 5;
    const int32_t x = note.parameter >> 4;
    const int32_t y = note.parameter & 0x0F;

    if (note.sampleNumber > 0) {
      ch.sampleNumber = note.sampleNumber;
      ch.volume = ch.mixVolume = p.samples[note.sampleNumber].volume;
      // Tone portamento slides the sample that is sounding, so it goes on from where it is.
      if (!portamento) ch.position = 0;
    }
    if (note.fineNote >= 0) {
      ch.fineNote = note.fineNote;
      if (!portamento) {
        const int32_t k = std::clamp(ch.fineNote + ChannelSample(ch).fineTune, 0, 295);
        ch.period = PeriodTable[k];
      }
      if (note.sampleNumber == 0 && note.effect == 0) ch.position = 0;
      // Cleared before the switch, so a 4xy or 7xy in this same cell still sets its speed and
      // depth.
      ch.vibratoSpeed = ch.vibratoDepth = 0;
      ch.tremoloSpeed = ch.tremoloDepth = 0;
      ch.wavePosition = ch.waveSecondHalf = 0;
    }

    switch (note.effect) {
      case 0x3:
      case 0x5: {
        const int32_t k = ch.fineNote + ChannelSample(ch).fineTune;
        if (k >= 0 && k <= 295) ch.portaTarget = PeriodTable[k];
        if (note.effect == 0x3 && note.parameter > 0) ch.portaSpeed = note.parameter;
        break;
      }
      case 0x4:
        if (x > 0) ch.vibratoSpeed = x;
        if (y > 0) ch.vibratoDepth = y;
        break;
      case 0x7:
        if (x > 0) ch.tremoloSpeed = x;
        if (y > 0) ch.tremoloDepth = y;
        break;
      case 0x9:
        // The parameter counts units of 256 bytes, and 256 * 1024 = 262144: 0x10 starts at byte
        // 4096.
        ch.position = note.parameter * 262144;
        break;
      case 0xB:
        pendingPosition = note.parameter < p.songLength ? note.parameter : 0;
        pendingRow = 0;
        break;
      case 0xC:
        ch.volume = note.parameter;
        AddChannelVolume(i, 0);
        ch.mixVolume = ch.volume;
        break;
      case 0xD: {
        // The two nibbles are decimal digits: 0x12 means row 12, while 0x64 gives 64 and so row 0.
        const int32_t target = 10 * x + y;
        pendingRow = target > 63 ? 0 : target;
        pendingPosition = p.orderPosition + 1 < p.songLength ? p.orderPosition + 1 : 0;
        break;
      }
      case 0xE:
        switch (x) {
          case 0x1:
            ch.period = ClampPeriod(static_cast<int64_t>(ch.period) - y);
            break;
          case 0x2:
            ch.period = ClampPeriod(static_cast<int64_t>(ch.period) + y);
            break;
          case 0x5:
            // A signed nibble: 0xF becomes -1. The sample record is shared, so other channels that
            // use this slot get the new tuning at their next lookup.
            p.samples[note.sampleNumber].fineTune = y > 7 ? y - 16 : y;
            break;
          case 0xA:
            AddChannelVolume(i, y);
            ch.mixVolume = ch.volume;
            break;
          case 0xB:
            AddChannelVolume(i, -y);
            ch.mixVolume = ch.volume;
            break;
          default:
            break;
        }
        break;
      case 0xF:
        if (note.parameter >= 32) {
          p.tempo = note.parameter;
        } else {
          p.speed = note.parameter;
        }
        break;
      default:
        break;
    }

    // Recomputed on each row, with or without a note, which drops the offset that vibrato or
    // arpeggio left in the frequency.
    ApplyFrequencyRule(ch, ch.period);
  }
  p.orderPosition = pendingPosition;
  p.row = pendingRow;
}
