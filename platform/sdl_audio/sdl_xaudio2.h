// The XAudio2 engine of this layer: internal entry points.
#ifndef BRIMORA_PLATFORM_AUDIO_SDL_XAUDIO2_H
#define BRIMORA_PLATFORM_AUDIO_SDL_XAUDIO2_H

#include <xaudio2.h>

#include <cstdint>

namespace brimora::audio {

// A new, uninitialised engine holding one reference (what CoCreateInstance of
// CLSID_XAudio2 hands out), or null when out of memory.
IUnknown* CreateEngine();

// For tests: an engine whose mastering voice opens no device, and a way to
// run its device callback by hand (frames of 16-bit stereo into out).
IUnknown* CreateEngineWithoutDevice();
void PullForTest(IXAudio2* engine, int16_t* out, int frames);

// Frames per SDL device callback. The program keeps three 480-frame blocks
// queued (1440 frames, 32.7 ms); a small device period takes them in small
// bites, which leaves the feeding thread the most time to refill.
constexpr int kDeviceFrames = 256;

}  // namespace brimora::audio

#endif
