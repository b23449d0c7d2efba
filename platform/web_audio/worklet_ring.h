// A source voice whose device buffer is a single-producer single-consumer
// ring of 16-bit stereo frames: the browser backend's voice (the consumer is
// the AudioWorklet, worklet_processor.js, reading the ring in the program's
// shared memory). Nothing here depends on the browser, so the native build
// compiles it too and its tests put a thread of their own in the worklet's
// place.
//
// The hand-over: the producer (the thread submitting buffers, in
// SubmitSourceBuffer and GetState) writes frames into the free part of the
// ring and then advances `written`; the consumer takes frames up to `written`
// and then advances `read`, which gives that room back. Both counters count
// frames and wrap at 2^32; a frame's place is its count modulo the ring's
// size, a power of two.
#ifndef BRIMORA_PLATFORM_WEB_AUDIO_WORKLET_RING_H
#define BRIMORA_PLATFORM_WEB_AUDIO_WORKLET_RING_H

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <mutex>

#include "xaudio2_shared.h"

namespace brimora::audio {

// Frames each voice's ring holds: about 372 ms at 44,100 Hz, so the audio
// thread may be that late before the sound runs dry. Resizing the page or
// leaving fullscreen on a software renderer was seen to hold the worker back
// for up to about 300 ms (50-110 ms of silence with half this ring); the
// music has nothing to keep in step with, so the delay costs nothing. A
// power of two.
constexpr uint32_t kWorkletRingFrames = 16384;

// The shared layout. The counters are 32-bit words that the worklet reads
// and writes with Atomics on a Uint32Array over the memory's buffer; the
// frames follow them.
struct WorkletRing {
  std::atomic<uint32_t> active;   // producer: 1 while a voice owns the ring
  std::atomic<uint32_t> started;  // producer: 1 once the voice has started
  std::atomic<uint32_t> fed;      // producer: 1 once a buffer was submitted
  uint32_t reserved0;
  std::atomic<uint32_t> written;  // producer: frames written (wraps at 2^32)
  std::atomic<uint32_t> read;     // consumer: frames played
  uint32_t reserved1[2];
  int16_t frames[kWorkletRingFrames * 2];  // interleaved left, right
};

static_assert(sizeof(std::atomic<uint32_t>) == 4, "the worklet reads 32-bit words");
static_assert(offsetof(WorkletRing, frames) == 32, "worklet_processor.js expects this layout");
static_assert((kWorkletRingFrames & (kWorkletRingFrames - 1)) == 0, "a power of two");

// Frame i of 16-bit samples with `channels` channels as a stereo frame (a
// mono sample on both sides).
inline void StereoFrame(const int16_t* samples, int channels, uint32_t i, int16_t* out) {
  out[0] = samples[static_cast<size_t>(i) * channels];
  out[1] = channels == 2 ? samples[static_cast<size_t>(i) * 2 + 1] : out[0];
}

// A submitted buffer's frames are copied into the ring as far as there is
// room (the rest when GetState or the next submission finds room). A buffer
// counts in BuffersQueued until its last frame is in the ring, as XAudio2
// lets a buffer go once it has been mixed towards the device, and its frames
// then count as played.
class RingVoice : public SourceVoiceBase {
 public:
  // Takes the ring, empty, for this voice; the consumer plays it from then on.
  RingVoice(std::mutex& mutex, int channels, WorkletRing& ring);
  // Gives the ring back (the consumer leaves it alone from then on).
  ~RingVoice() override;

 protected:
  void OnStart() override;
  void OnSubmit(const Queued& buffer) override;
  void BeforeState() override;

 private:
  // Copies queued frames into the ring while it has room; a buffer whose
  // last frame is in leaves the queue.
  void Fill();

  WorkletRing& ring_;
};

}  // namespace brimora::audio

#endif
