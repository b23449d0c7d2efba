// What the SDL audio device behind the XAudio2 engine has done so far, for
// tests and for measuring a run. Process-wide totals over every engine.
#ifndef BRIMORA_PLATFORM_AUDIO_STATS_H
#define BRIMORA_PLATFORM_AUDIO_STATS_H

#include <cstdint>

struct BrimoraAudioStats {
  uint64_t callbacks;      // device callbacks served
  uint64_t framesPlayed;   // frames taken from submitted buffers
  uint64_t underruns;      // callbacks in which a voice that had been fed ran dry
  uint64_t silentFrames;   // frames of silence those underruns put in
};

extern "C" void BrimoraAudioGetStats(BrimoraAudioStats* stats);

// With the environment variable BRIMORA_PLATFORM_STATS set (to anything
// non-empty) the totals are also written to standard error when the process
// exits, as one line starting "brimora-audio:", once the exit step has stopped
// the devices (so they count every frame played).

#endif
