// The desktop's audio backend (sdl_xaudio2.cpp): the XAudio2 front's engine
// on an SDL2 audio device. What the front, the program's entry and the tests
// call.
#ifndef BRIMORA_PLATFORM_SDL_AUDIO_SDL_XAUDIO2_H
#define BRIMORA_PLATFORM_SDL_AUDIO_SDL_XAUDIO2_H

#include <xaudio2.h>

#include <cstdint>

#include "run_stats.h"

namespace brimora::audio {

// A new, uninitialised engine holding one reference (what CoCreateInstance of
// CLSID_XAudio2 hands out), or null when out of memory.
IUnknown* CreateEngine();

// For tests: an engine whose mastering voice opens no device, and a way to
// run its device callback by hand (frames of 16-bit stereo into out).
IUnknown* CreateEngineWithoutDevice();
void PullForTest(IXAudio2* engine, int16_t* out, int frames);

// The device totals so far, over every device of the process (zeros before
// the first opens); false while none has been opened. Safe from any thread.
bool DeviceTotals(stats::SoundTotals* totals);

// Registers DeviceTotals as the run's report's SoundTotals (run_stats.h).
// Called at start-up, before the first device opens: by the program's entry,
// and by tests and tools that bring their own main().
void RegisterDeviceStats();

// Frames per SDL device callback. The program keeps three 480-frame blocks
// queued (1440 frames, 32.7 ms); a small device period takes them in small
// bites, which leaves the feeding thread the most time to refill.
constexpr int kDeviceFrames = 256;

}  // namespace brimora::audio

#endif
