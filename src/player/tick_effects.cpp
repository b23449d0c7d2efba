// The effects that act on the ticks between two row ticks.
#include <algorithm>

#include "player.h"

namespace {

// Steps through the 32-entry half wave and flips the half on a wrap: 30 + 5 = 35 becomes 3. One
// subtraction is enough because speeds come from a nibble, at most 15. Vibrato and tremolo share
// this position.
void AdvanceWave(ChannelState& ch, int32_t speed) {
  ch.wavePosition += speed;
  if (ch.wavePosition > 31) {
    ch.wavePosition -= 32;
    ch.waveSecondHalf = !ch.waveSecondHalf;
  }
}

}  // namespace

void TonePortamentoStep(int32_t channelIndex) {
  ChannelState& ch = g_PlayerState.channels[channelIndex];
  if (ch.period < ch.portaTarget) {
    ch.period += ch.portaSpeed;
    // Clamped so that a step larger than the remaining distance lands on the target.
    if (ch.period > ch.portaTarget) ch.period = ch.portaTarget;
  } else if (ch.period > ch.portaTarget) {
    ch.period -= ch.portaSpeed;
    if (ch.period < ch.portaTarget) ch.period = ch.portaTarget;
  }
  ApplyFrequencyRule(ch, ch.period);
}

void VibratoStep(int32_t channelIndex) {
  ChannelState& ch = g_PlayerState.channels[channelIndex];
  // The stored period stays unchanged; only the frequency swings. The largest swing is 255 * 15 >>
  // 7 = 29.
  const int32_t d = (VibratoTable[ch.wavePosition] * ch.vibratoDepth) >> 7;
  ApplyFrequencyRule(ch, ch.waveSecondHalf == 0 ? ch.period + d : ch.period - d);
  AdvanceWave(ch, ch.vibratoSpeed);
}

void TremoloStep(int32_t channelIndex) {
  ChannelState& ch = g_PlayerState.channels[channelIndex];
  // The base stays in volume while mixVolume swings around it, by at most 255 * 15 >> 6 = 59.
  const int32_t c = (VibratoTable[ch.wavePosition] * ch.tremoloDepth) >> 6;
  if (ch.waveSecondHalf == 0) {
    ch.mixVolume = std::min(ch.volume + c, 64);
  } else {
    ch.mixVolume = std::max(ch.volume - c, 0);
  }
  AdvanceWave(ch, ch.tremoloSpeed);
}

void ProcessTickEffects() {
  PlayerState& p = g_PlayerState;
  for (int32_t i = 0; i < p.channelCount; ++i) {
    const ModuleNote& note = p.currentRow->notes[i];
    ChannelState& ch = p.channels[i];
    const int32_t x = note.parameter >> 4;
    const int32_t y = note.parameter & 0x0F;
    switch (note.effect) {
      case 0x0:
        if (note.parameter > 0) {
          const int32_t phase = p.tick % 3;
          // Tick 0 belongs to the row, so ticks 1, 2 and 3 play x, y and then the plain note.
          if (phase == 0) {
            ApplyFrequencyRule(ch, ch.period);
          } else {
            // Eight fine notes make a semitone, so x = 4 raises the index by 32.
            int32_t k = ch.fineNote + p.samples[ch.sampleNumber].fineTune + 8 * (phase == 1 ? x : y);
            if (k < 0 || k > 295) k = 0;
            ApplyFrequencyRule(ch, PeriodTable[k]);
          }
        }
        break;
      case 0x1:
        ch.period -= note.parameter;
        // The floor also keeps the period positive, so ApplyFrequencyRule takes effect.
        if (ch.period < 54) ch.period = 54;
        ApplyFrequencyRule(ch, ch.period);
        break;
      case 0x2:
        ch.period = std::min(ch.period + note.parameter, kPeriodLimit);
        ApplyFrequencyRule(ch, ch.period);
        break;
      case 0x3:
        TonePortamentoStep(i);
        break;
      case 0x4:
        VibratoStep(i);
        break;
      case 0x5:
        TonePortamentoStep(i);
        // 0x40 raises the volume by 4 and 0x03 lowers it by 3; with both nibbles set, their
        // difference counts.
        AddChannelVolume(i, x - y);
        ch.mixVolume = ch.volume;
        break;
      case 0x6:
        VibratoStep(i);
        AddChannelVolume(i, x - y);
        ch.mixVolume = ch.volume;
        break;
      case 0x7:
        TremoloStep(i);
        break;
      case 0xA:
        AddChannelVolume(i, x - y);
        ch.mixVolume = ch.volume;
        break;
      case 0xE:
        // Ticks here run from 1 to speed - 1, so only a y in that range cuts the note.
        if (x == 0xC && p.tick == y) {
          ch.volume = 0;
          ch.mixVolume = 0;
        }
        break;
      default:
        break;
    }
  }
}
