// XAudio2 in the browser: what the page shares with the AudioWorklet behind
// the mastering voice (worklet_xaudio2.cpp, worklet_xaudio2.js and
// worklet_processor.js), and the hooks the page calls through Module._Name.
//
// Each source voice owns one single-producer single-consumer ring of 16-bit
// stereo frames in the program's memory: the device buffer of that voice
// (worklet_ring.h). The program's audio thread copies the queued buffers'
// frames into it (in SubmitSourceBuffer and GetState, as far as there is
// room) and then advances `written`; the worklet, on the browser's audio
// rendering thread, takes each render quantum's frames from it and advances
// `read`. Nothing of this passes through the page's main thread, which only
// creates the AudioContext once.
#ifndef BRIMORA_PLATFORM_WEB_AUDIO_WORKLET_XAUDIO2_H
#define BRIMORA_PLATFORM_WEB_AUDIO_WORKLET_XAUDIO2_H

#include <xaudio2.h>

#include <atomic>
#include <cstdint>

#include "run_stats.h"
#include "worklet_ring.h"

namespace brimora::audio {

// Voices one engine can have at a time.
constexpr uint32_t kWorkletVoices = 8;

// One engine's rings, one per voice slot.
struct WorkletRings {
  WorkletRing ring[kWorkletVoices];
};

// Process-wide totals over every engine, kept by the worklets.
struct WorkletStats {
  std::atomic<uint32_t> quanta;        // render quanta processed
  std::atomic<uint32_t> framesPlayed;  // frames taken from the rings
  std::atomic<uint32_t> underruns;     // quanta in which a started, fed voice ran dry
  std::atomic<uint32_t> silentFrames;  // frames of silence those underruns put in
};

// The worklets' totals so far (zeros before the first engine's device);
// false while no engine has opened its AudioContext.
bool WorkletTotals(stats::SoundTotals* totals);

// Registers WorkletTotals as the run's figures' SoundTotals (run_stats.h).
// Called by the program's entry at start-up, before the first device opens.
void RegisterWorkletStats();

}  // namespace brimora::audio

// Hooks that the page (tests, benchmarks) calls through Module._Name.
extern "C" {
// Keeps a copy of at most maxFrames stereo frames handed to the browser's
// audio from now on; the data (16-bit, interleaved) and its length in frames.
int BrimoraWebAudioCaptureStart(uint32_t maxFrames);
const int16_t* BrimoraWebAudioCaptureData(void);
uint32_t BrimoraWebAudioCaptureFrames(void);
// How often the audio ran dry: render quanta in which a started voice that
// had been fed had too little queued (over every engine that opened a device).
uint32_t BrimoraWebAudioUnderruns(void);
}

#endif
