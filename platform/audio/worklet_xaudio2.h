// XAudio2 in the browser: what the page shares with the AudioWorklet behind
// the mastering voice (worklet_xaudio2.cpp, worklet_xaudio2.js and
// worklet_processor.js), and the hooks the page calls through Module._Name.
//
// Each source voice owns one single-producer single-consumer ring of block
// descriptors in the program's memory. The program's audio thread writes a
// descriptor (where the submitted samples lie, how many frames) and then
// advances `written`; the worklet reads the samples in place, on the
// browser's audio rendering thread, and advances `read` once a block has
// been played to its end. Nothing of this passes through the page's main
// thread, which only creates the AudioContext once.
#ifndef BRIMORA_PLATFORM_AUDIO_WORKLET_XAUDIO2_H
#define BRIMORA_PLATFORM_AUDIO_WORKLET_XAUDIO2_H

#include <xaudio2.h>

#include <atomic>
#include <cstddef>
#include <cstdint>

namespace brimora::audio {

// Voices one engine can have at a time.
constexpr uint32_t kWorkletVoices = 8;

// The shared layout. Every field is a 32-bit word: the worklet reads and
// writes them with Atomics on a Uint32Array over the memory's buffer.
struct WorkletRing {
  std::atomic<uint32_t> active;   // producer: 1 while a voice owns the ring
  std::atomic<uint32_t> started;  // producer: 1 once the voice has started
  std::atomic<uint32_t> fed;      // producer: 1 once a block was submitted
  std::atomic<uint32_t> channels; // producer: 1 or 2, set before `active`
  std::atomic<uint32_t> written;  // producer: blocks submitted (wraps at 2^32)
  std::atomic<uint32_t> read;     // consumer: blocks played to their end
  std::atomic<uint32_t> offset;   // consumer: frames played of block `read`
  uint32_t reserved;
  struct Block {
    uint32_t samples;  // address of the first 16-bit sample
    uint32_t frames;
  } blocks[XAUDIO2_MAX_QUEUED_BUFFERS];
};

// One engine's rings, one per voice slot.
struct WorkletRings {
  WorkletRing ring[kWorkletVoices];
};

// Process-wide totals over every engine, kept by the worklets.
struct WorkletStats {
  std::atomic<uint32_t> quanta;        // render quanta processed
  std::atomic<uint32_t> framesPlayed;  // frames taken from blocks
  std::atomic<uint32_t> underruns;     // quanta in which a started, fed voice ran dry
  std::atomic<uint32_t> silentFrames;  // frames of silence those underruns put in
};

static_assert(sizeof(std::atomic<uint32_t>) == 4, "the worklet reads 32-bit words");
static_assert(offsetof(WorkletRing, blocks) == 32, "worklet_processor.js expects this layout");
static_assert(sizeof(WorkletRing) == 32 + 8 * XAUDIO2_MAX_QUEUED_BUFFERS,
              "worklet_processor.js expects this layout");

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
