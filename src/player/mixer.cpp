// Channel mixer and stereo output.
//
// Each channel steps through its sample at its playback rate, taking the
// nearest byte at or below the position, scales it through VolumeTable and adds
// it into the left (channels 0 and 3 of every four) or right (1 and 2) buffer.
#include <algorithm>

#include "player.h"

int16_t g_MixLeft[1024];
int16_t g_MixRight[1024];

namespace {

// Adds k frames of one channel into dest from pos on; returns the new pos.
// Positions here are never negative, so the byte index is taken unsigned; the
// loop is unrolled by four because it is where the player spends its time.
inline int32_t MixRun(int16_t* dest, int32_t k, const unsigned char* data, const int32_t* row, int32_t pos,
                      int32_t step) {
  uint32_t p = static_cast<uint32_t>(pos);
  const uint32_t s = static_cast<uint32_t>(step);
  auto add = [row, data](int16_t& d, uint32_t at) {
    d = static_cast<int16_t>(static_cast<uint16_t>(d) + static_cast<uint16_t>(row[data[at >> 10]]));
  };
  int32_t j = 0;
  for (; j + 4 <= k; j += 4) {
    add(dest[j], p);
    add(dest[j + 1], p + s);
    add(dest[j + 2], p + 2 * s);
    add(dest[j + 3], p + 3 * s);
    p += 4 * s;
  }
  for (; j < k; ++j) {
    add(dest[j], p);
    p += s;
  }
  return static_cast<int32_t>(p);
}

// Step per output frame in position units: frequency * 1024 / 44100 in single
// precision, truncated. Returns 0 for rates with no usable step (below about
// 43.07 Hz, zero, negative, not finite, or absurdly high), so that no
// float-to-integer conversion is ever out of range.
inline int32_t StepFor(float frequency) {
  const float step = frequency * 1024.0f / 44100.0f;
  if (!(step >= 1.0f) || !(step < 1073741824.0f)) return 0;
  return static_cast<int32_t>(step);
}

}  // namespace

void MixChannels(int16_t* left, int16_t* right, int32_t frameCount) {
  const PlayerState& p = g_PlayerState;
  const int32_t n = std::max(frameCount, 0);
  std::fill(left, left + n, int16_t{0});
  std::fill(right, right + n, int16_t{0});
  for (int32_t c = 0; c < p.channelCount; ++c) {
    ChannelState& ch = p.channels[c];
    if (ch.sampleNumber <= 0) continue;
    const ModuleSample& smp = p.samples[ch.sampleNumber];
    if (smp.dataLength == 0) continue;
    int16_t* dest = (c % 4 == 0 || c % 4 == 3) ? left : right;
    // A step of 0 or below (a rate under ~43 Hz, or none at all): the channel
    // contributes silence for this stretch and its position stays where it is.
    const int32_t step = StepFor(ch.frequency);
    if (step <= 0 || n == 0) continue;
    int32_t pos = std::max(ch.position, 0);
    const int32_t loopEnd = smp.loopEnd * 1024;
    const int32_t loopLength = smp.loopLength * 1024;
    const int32_t end = smp.length * 1024;
    // A mix volume outside 0..64 has no table row; it is clamped into range.
    const int32_t* row = VolumeTable[std::clamp(ch.mixVolume, 0, 64)];

    if (loopEnd > 2048) {
      int32_t remaining = n;
      int16_t* out = dest;
      while (remaining > 0) {
        if (pos >= loopEnd) {
          const int32_t wrapped = pos - loopLength;
          if (wrapped >= 0 && wrapped < loopEnd) {
            pos = wrapped;
          } else {
            // The position was more than one loop past the end (a loop shorter
            // than the step, a 9xx offset or a sample change beyond the loop),
            // or the loop reaches before the start of the data (a loop cut back
            // to the sample's length). Fold it into the loop as it would lie had
            // it kept wrapping, with the loop start taken as no earlier than
            // byte 0. A loop of length 0 cannot hold a position: the channel
            // falls silent and keeps its position.
            const int32_t loopStart = std::max(loopEnd - loopLength, 0);
            const int32_t span = loopEnd - loopStart;
            if (loopLength <= 0 || span <= 0) break;
            pos = loopStart + (pos - loopStart) % span;
          }
        }
        int32_t k = (loopEnd - pos - 1) / step + 1;
        k = std::min(k, remaining);
        remaining -= k;
        pos = MixRun(out, k, smp.data, row, pos, step);
        out += k;
      }
    } else if (pos < end) {
      const int32_t k = std::min((end - pos - 1) / step + 1, n);
      pos = MixRun(dest, k, smp.data, row, pos, step);
    }
    ch.position = pos;
  }
}

void CrossMixFrames(const int16_t* left, const int16_t* right, int32_t frames, int16_t* out) {
  // Each side is (own + other / 2) / 1.5 in double precision, truncated toward
  // zero. For every sum the 16-bit buffers can give (-49,152 .. 49,151) that
  // equals truncating 2 * sum times the single-precision 1/3 (0.33333334, a
  // hair above a third: exact multiples of three stay at or above their whole
  // quotient, the others stay a third away from the next one); a test checks
  // the whole range. Single precision lets the compiler vectorise the loop.
  const float third = 1.0f / 3.0f;
  for (int32_t i = 0; i < frames; ++i) {
    const int32_t l = left[i];
    const int32_t r = right[i];
    out[2 * i] = static_cast<int16_t>(static_cast<float>(2 * (l + r / 2)) * third);
    out[2 * i + 1] = static_cast<int16_t>(static_cast<float>(2 * (r + l / 2)) * third);
  }
}

int32_t FillAudioBlock(int16_t* out) {
  PlayerState& p = g_PlayerState;
  if (p.playing != 1) return 0;
  RenderBlock();
  CrossMixFrames(g_MixLeft, g_MixRight, p.blockFrames, out);
  return p.blockFrames * 4;
}
