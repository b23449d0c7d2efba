#include "worklet_ring.h"

namespace brimora::audio {

RingVoice::RingVoice(std::mutex& mutex, int channels, WorkletRing& ring)
    : SourceVoiceBase(mutex, channels), ring_(ring) {
  ring_.started.store(0);
  ring_.fed.store(0);
  ring_.written.store(ring_.read.load());  // empty
  ring_.active.store(1);  // the consumer takes the ring from here on
}

RingVoice::~RingVoice() {
  ring_.started.store(0);
  ring_.active.store(0);
}

void RingVoice::OnStart() { ring_.started.store(1); }

void RingVoice::OnSubmit(const Queued& /*buffer*/) {
  ring_.fed.store(1);
  Fill();
}

void RingVoice::BeforeState() { Fill(); }

void RingVoice::Fill() {
  uint32_t written = ring_.written.load();
  while (QueuedCount() > 0) {
    // The consumer's read frees room only after it has taken those frames.
    const uint32_t room = kWorkletRingFrames - (written - ring_.read.load());
    if (room == 0) break;
    Queued& q = Oldest();
    const uint32_t take = q.frames - q.next < room ? q.frames - q.next : room;
    const int16_t* in = q.samples + static_cast<size_t>(q.next) * channels_;
    for (uint32_t i = 0; i < take; ++i) {
      StereoFrame(in, channels_, i, ring_.frames + 2 * ((written + i) & (kWorkletRingFrames - 1)));
    }
    written += take;
    ring_.written.store(written);  // publishes the frames
    q.next += take;
    CountPlayed(take);
    if (q.next == q.frames) FinishOldest();
  }
}

}  // namespace brimora::audio
