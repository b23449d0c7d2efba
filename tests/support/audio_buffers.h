// What the audio layer's tests submit: a buffer descriptor over a vector of
// 16-bit samples, as the program fills one (its whole length, end of stream).
#ifndef BRIMORA_TESTS_SUPPORT_AUDIO_BUFFERS_H
#define BRIMORA_TESTS_SUPPORT_AUDIO_BUFFERS_H

#include <xaudio2.h>

#include <cstdint>
#include <vector>

inline XAUDIO2_BUFFER BufferOf(const std::vector<int16_t>& samples) {
  XAUDIO2_BUFFER b{};
  b.Flags = XAUDIO2_END_OF_STREAM;
  b.AudioBytes = static_cast<UINT32>(samples.size() * sizeof(int16_t));
  b.pAudioData = reinterpret_cast<const BYTE*>(samples.data());
  return b;
}

#endif
