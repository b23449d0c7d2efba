// Channel mixer and stereo output.
//
// Each channel steps through its sample at its playback rate, taking the
// nearest byte at or below the position, scales it through VolumeTable and adds
// it into the left (channels 0 and 3 of every four) or right (1 and 2) buffer.
#include <algorithm>

#include "player.h"

// The vector paths: SSE2 is part of every x86-64 processor; SSSE3 is used
// where the processor has it, chosen once at start-up, unless the build
// leaves it out (BRIMORA_MIX_SSSE3=0, src/player/CMakeLists.txt). Both give
// exactly the scalar results. SetMixerPath(MixerPath::kPlain) turns them off,
// so that the plain loops (all that a build without them has) can be checked
// here too.
#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#define BRIMORA_MIX_SSE2 1
#ifndef BRIMORA_MIX_SSSE3
#define BRIMORA_MIX_SSSE3 1
#endif
#endif
#ifndef BRIMORA_MIX_SSE2
#define BRIMORA_MIX_SSE2 0
#endif
#ifndef BRIMORA_MIX_SSSE3
#define BRIMORA_MIX_SSSE3 0
#endif

int16_t g_MixLeft[1024];
int16_t g_MixRight[1024];

namespace {

MixerPath g_MixerPath = MixerPath::kFastest;

// Adds k frames of one channel into dest from pos on; returns the new pos.
// Positions here are never negative, so the byte index is taken unsigned; the
// loop is unrolled by four because it is where the player spends its time.
inline uint32_t MixRunScalar(int16_t* dest, int32_t k, const unsigned char* data, const int32_t* row, uint32_t p,
                             uint32_t s) {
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
  return p;
}

#if BRIMORA_MIX_SSSE3
// Eight frames at a time where the processor has SSSE3 and the step is at
// most two bytes a frame: then the eight frames read bytes from a window of
// at most 15 that starts at the first frame's byte. The window is loaded
// whole (the loader pads every sample's data for that), the eight bytes are
// picked out of it by one shuffle, sign-extended, multiplied by the mix volume
// in 16 bits (|byte * volume| <= 8,192, so the product is the table's entry
// exactly) and added to the destination with 16-bit wrapping additions, as
// the scalar run does.
constexpr uint32_t kShuffleMaxStep = 2048;

__attribute__((target("ssse3"))) uint32_t MixRunShuffled(int16_t* dest, int32_t k, const unsigned char* data,
                                                         int32_t volume, uint32_t p, uint32_t s) {
  const __m128i step = _mm_set1_epi32(static_cast<int32_t>(s));
  const __m128i advance = _mm_set1_epi32(static_cast<int32_t>(8 * s));
  const __m128i gain = _mm_set1_epi16(static_cast<int16_t>(volume));
  const __m128i first = _mm_set1_epi32(static_cast<int32_t>(p));
  // Positions of frames 0..3 and 4..7 of the next eight.
  __m128i low = _mm_add_epi32(first, _mm_setr_epi32(0, static_cast<int32_t>(s), static_cast<int32_t>(2 * s),
                                            static_cast<int32_t>(3 * s)));
  __m128i high = _mm_add_epi32(low, _mm_slli_epi32(step, 2));
  int32_t j = 0;
  for (; j + 8 <= k; j += 8) {
    const uint32_t base = p >> 10;
    const __m128i baseIndex = _mm_set1_epi32(static_cast<int32_t>(base));
    const __m128i offsetLow = _mm_sub_epi32(_mm_srli_epi32(low, 10), baseIndex);
    const __m128i offsetHigh = _mm_sub_epi32(_mm_srli_epi32(high, 10), baseIndex);
    const __m128i offsets16 = _mm_packs_epi32(offsetLow, offsetHigh);
    const __m128i picks = _mm_packus_epi16(offsets16, offsets16);
    const __m128i window = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + base));
    const __m128i bytes = _mm_shuffle_epi8(window, picks);
    const __m128i words = _mm_srai_epi16(_mm_unpacklo_epi8(bytes, bytes), 8);
    __m128i* at = reinterpret_cast<__m128i*>(dest + j);
    _mm_storeu_si128(at, _mm_add_epi16(_mm_loadu_si128(at), _mm_mullo_epi16(words, gain)));
    low = _mm_add_epi32(low, advance);
    high = _mm_add_epi32(high, advance);
    p += 8 * s;
  }
  for (; j < k; ++j) {
    dest[j] = static_cast<int16_t>(static_cast<uint16_t>(dest[j]) +
                                   static_cast<uint16_t>(volume * static_cast<int8_t>(data[p >> 10])));
    p += s;
  }
  return p;
}

bool DetectSsse3() {
  __builtin_cpu_init();  // this may run before the library's own constructors
  return __builtin_cpu_supports("ssse3") != 0;
}
const bool g_HasSsse3 = DetectSsse3();
#endif

inline int32_t MixRun(int16_t* dest, int32_t k, const unsigned char* data, int32_t volume, int32_t pos,
                      int32_t step) {
  const uint32_t p = static_cast<uint32_t>(pos);
  const uint32_t s = static_cast<uint32_t>(step);
#if BRIMORA_MIX_SSSE3
  if (g_MixerPath == MixerPath::kFastest && g_HasSsse3 && s <= kShuffleMaxStep)
    return static_cast<int32_t>(MixRunShuffled(dest, k, data, volume, p, s));
#endif
  return static_cast<int32_t>(MixRunScalar(dest, k, data, VolumeTable[volume], p, s));
}

// Step per output frame in position units: frequency * 1024 / kOutputRate in
// single precision (the multiplication first), truncated. Returns 0 for rates with no usable step (below about
// 43.07 Hz, zero, negative, not finite, or absurdly high), so that no
// float-to-integer conversion is ever out of range.
inline int32_t StepFor(float frequency) {
  const float step = frequency * 1024.0f / static_cast<float>(kOutputRate);
  if (!(step >= 1.0f) || !(step < 1073741824.0f)) return 0;
  return static_cast<int32_t>(step);
}

}  // namespace

MixerPath SetMixerPath(MixerPath path) {
  const MixerPath previous = g_MixerPath;
  g_MixerPath = path;
  return previous;
}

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
    const int32_t volume = std::clamp(ch.mixVolume, 0, 64);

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
        pos = MixRun(out, k, smp.data, volume, pos, step);
        out += k;
      }
    } else if (pos < end) {
      const int32_t k = std::min((end - pos - 1) / step + 1, n);
      pos = MixRun(dest, k, smp.data, volume, pos, step);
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
  // the whole range. The results lie within -32,768 .. 32,767, so packing them
  // to 16 bits with saturation changes none.
  const float third = 1.0f / 3.0f;
  int32_t i = 0;
#if BRIMORA_MIX_SSE2
  const int32_t vectorFrames = g_MixerPath == MixerPath::kFastest ? frames : 0;
  const __m128 thirds = _mm_set1_ps(third);
  // Widens 16-bit values to 32 bits; halves them truncating toward zero; the
  // side's result from its own value and the other side's half.
  auto widenLow = [](__m128i v) { return _mm_srai_epi32(_mm_unpacklo_epi16(v, v), 16); };
  auto widenHigh = [](__m128i v) { return _mm_srai_epi32(_mm_unpackhi_epi16(v, v), 16); };
  auto half = [](__m128i v) { return _mm_srai_epi32(_mm_add_epi32(v, _mm_srli_epi32(v, 31)), 1); };
  auto side = [thirds, half](__m128i own, __m128i other) {
    const __m128i twice = _mm_slli_epi32(_mm_add_epi32(own, half(other)), 1);
    return _mm_cvttps_epi32(_mm_mul_ps(_mm_cvtepi32_ps(twice), thirds));
  };
  for (; i + 8 <= vectorFrames; i += 8) {
    const __m128i l = _mm_loadu_si128(reinterpret_cast<const __m128i*>(left + i));
    const __m128i r = _mm_loadu_si128(reinterpret_cast<const __m128i*>(right + i));
    const __m128i lLow = widenLow(l), lHigh = widenHigh(l), rLow = widenLow(r), rHigh = widenHigh(r);
    const __m128i outLeft = _mm_packs_epi32(side(lLow, rLow), side(lHigh, rHigh));
    const __m128i outRight = _mm_packs_epi32(side(rLow, lLow), side(rHigh, lHigh));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 2 * i), _mm_unpacklo_epi16(outLeft, outRight));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 2 * i + 8), _mm_unpackhi_epi16(outLeft, outRight));
  }
#endif
  for (; i < frames; ++i) {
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
