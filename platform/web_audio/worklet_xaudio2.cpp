// XAudio2 in the browser, played by an AudioWorklet (see worklet_xaudio2.h).
//
// The mastering voice asks the page's main thread, once, to create an
// AudioContext at 44,100 Hz (so nothing is resampled) with the worklet node
// (worklet_xaudio2.js); the node is handed the program's memory once and
// reads the voices' rings from it. A source voice is one ring, its device
// buffer: a submitted buffer joins the shared queue and its frames are
// copied into the ring, on the audio thread, as far as there is room (the
// rest when GetState or the next submission finds room). A buffer counts in
// BuffersQueued until its last frame is in the ring, as XAudio2 lets a buffer
// go once it has been mixed towards the device. The worklet mixes every
// started voice with saturation, so a single voice reaches Web Audio as
// exactly the submitted 16-bit samples; where a fed voice's ring is empty it
// plays silence and counts an underrun.
#include "worklet_xaudio2.h"

#include <emscripten.h>

#include <atomic>
#include <cstdlib>
#include <new>

#include "worklet_ring.h"
#include "xaudio2_shared.h"

namespace brimora::audio {
namespace {

WorkletStats g_stats{};
std::atomic<bool> g_contextOpened{false};  // an engine's AudioContext and worklet node

// The test copy of what is handed to the browser's audio.
std::atomic<int16_t*> g_capture{nullptr};
std::atomic<uint32_t> g_captureCapacity{0};
std::atomic<uint32_t> g_captureFrames{0};

void Capture(const int16_t* samples, UINT32 frames, int channels) {
  int16_t* capture = g_capture.load();
  if (capture == nullptr) return;
  uint32_t at = g_captureFrames.load();
  uint32_t room = g_captureCapacity.load() - at;
  uint32_t take = frames < room ? frames : room;
  for (uint32_t i = 0; i < take; ++i) StereoFrame(samples, channels, i, capture + 2 * (at + i));
  g_captureFrames.store(at + take);  // published after the samples
}

uint32_t Address(const void* p) { return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(p)); }

// The ring's voice, whose submissions the test copy sees too.
class SourceVoice final : public RingVoice {
 public:
  using RingVoice::RingVoice;

 private:
  void OnSubmit(const Queued& buffer) override {
    Capture(buffer.samples, buffer.frames, channels_);
    RingVoice::OnSubmit(buffer);
  }
};

class Engine final : public EngineBase {
 public:
  ~Engine() override {
    std::lock_guard<std::mutex> lock(mutex_);
    for (SourceVoiceBase* voice : voices_) delete voice;
    voices_.clear();
    if (context_ != 0) {
      MAIN_THREAD_EM_ASM({ Module['brimoraAudio'].close($0); }, context_);
      // The worklet may still be inside a render quantum reading the rings:
      // they stay allocated for the rest of the run.
      rings_ = nullptr;
    }
    delete rings_;
  }

 private:
  bool OpenDevice() override {
    rings_ = new (std::nothrow) WorkletRings();
    if (rings_ == nullptr) return false;
    // 0 when the page has no Web Audio (or no AudioWorklet).
    context_ = MAIN_THREAD_EM_ASM_INT(
        {
          var audio = Module['brimoraAudio'];
          return audio ? audio.open($0, $1, $2, $3, $4, $5) : 0;
        },
        kSampleRate, Address(rings_), Address(&g_stats), kWorkletVoices,
        static_cast<int>(sizeof(WorkletRing)), kWorkletRingFrames);
    if (context_ != 0) g_contextOpened.store(true);
    return context_ != 0;
  }

  SourceVoiceBase* NewSourceVoice(int channels) override {
    std::lock_guard<std::mutex> lock(mutex_);
    for (WorkletRing& ring : rings_->ring) {
      if (ring.active.load() == 0) return new (std::nothrow) SourceVoice(mutex_, channels, ring);
    }
    return nullptr;  // every slot taken
  }

  WorkletRings* rings_ = nullptr;
  int context_ = 0;
};

}  // namespace

IUnknown* CreateEngine() { return new (std::nothrow) Engine; }

bool WorkletTotals(stats::SoundTotals* totals) {
  totals->callbacks = g_stats.quanta.load();
  totals->framesPlayed = g_stats.framesPlayed.load();
  totals->underruns = g_stats.underruns.load();
  totals->silentFrames = g_stats.silentFrames.load();
  return g_contextOpened.load();
}

void RegisterWorkletStats() { stats::RegisterReportSources({WorkletTotals}); }

}  // namespace brimora::audio

extern "C" EMSCRIPTEN_KEEPALIVE int BrimoraWebAudioCaptureStart(uint32_t maxFrames) {
  using namespace brimora::audio;
  if (g_capture.load() != nullptr) return 0;  // one capture per run
  auto* data = static_cast<int16_t*>(std::calloc(static_cast<size_t>(maxFrames) * 2, 2));
  if (data == nullptr) return 0;
  g_captureCapacity.store(maxFrames);
  g_captureFrames.store(0);
  g_capture.store(data);
  return 1;
}

extern "C" EMSCRIPTEN_KEEPALIVE const int16_t* BrimoraWebAudioCaptureData(void) {
  return brimora::audio::g_capture.load();
}

extern "C" EMSCRIPTEN_KEEPALIVE uint32_t BrimoraWebAudioCaptureFrames(void) {
  return brimora::audio::g_captureFrames.load();
}

extern "C" EMSCRIPTEN_KEEPALIVE uint32_t BrimoraWebAudioUnderruns(void) {
  return brimora::audio::g_stats.underruns.load();
}
