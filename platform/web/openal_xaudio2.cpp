// XAudio2 in the browser, on Emscripten's OpenAL (Web Audio underneath).
//
// The mastering voice owns an OpenAL device and a context at 44,100 Hz (the
// page's AudioContext runs at that rate, so nothing is resampled). Each
// source voice is one OpenAL source; a submitted buffer is copied into an
// OpenAL buffer and queued on it, in submission order, besides joining the
// shared queue (platform/audio), which counts it in BuffersQueued until
// OpenAL reports it processed, i.e. played to its end. A started source that
// ran dry is started again when the next buffer arrives (XAudio2 plays
// silence in between; OpenAL stops). OpenAL calls from the audio thread are
// carried out on the browser's main thread (Emscripten proxies them).
#include <AL/al.h>
#include <AL/alc.h>
#include <emscripten.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <vector>

#include "web_internal.h"
#include "xaudio2_shared.h"

namespace brimora::audio {
namespace {

// The test copy of what is handed to the browser's audio.
std::atomic<int16_t*> g_capture{nullptr};
std::atomic<uint32_t> g_captureCapacity{0};
std::atomic<uint32_t> g_captureFrames{0};
// Times a started source had played out its queue before the next buffer
// came (XAudio2 would have played silence in between).
std::atomic<uint32_t> g_underruns{0};

void Capture(const int16_t* samples, UINT32 frames, int channels) {
  int16_t* capture = g_capture.load();
  if (capture == nullptr) return;
  uint32_t at = g_captureFrames.load();
  uint32_t room = g_captureCapacity.load() - at;
  uint32_t take = frames < room ? frames : room;
  for (uint32_t i = 0; i < take; ++i) {
    int16_t left = samples[i * channels];
    capture[2 * (at + i)] = left;
    capture[2 * (at + i) + 1] = channels == 2 ? samples[i * 2 + 1] : left;
  }
  g_captureFrames.store(at + take);  // published after the samples
}

class SourceVoice final : public SourceVoiceBase {
 public:
  SourceVoice(std::mutex& mutex, int channels, ALuint source)
      : SourceVoiceBase(mutex, channels), source_(source) {}
  ~SourceVoice() override {
    alSourceStop(source_);
    alDeleteSources(1, &source_);
    for (ALuint buffer : spare_) alDeleteBuffers(1, &buffer);
  }

 private:
  void OnStart() override { PlayIfQueued(); }

  void OnSubmit(const Queued& buffer) override {
    // A source that played out stops with every buffer processed: retire
    // them first, so that playing again starts with this one.
    RetireProcessed();
    ALuint alBuffer = 0;
    if (!spare_.empty()) {
      alBuffer = spare_.back();
      spare_.pop_back();
    } else {
      alGenBuffers(1, &alBuffer);
    }
    alBufferData(alBuffer, channels_ == 2 ? AL_FORMAT_STEREO16 : AL_FORMAT_MONO16, buffer.samples,
                 static_cast<ALsizei>(buffer.frames * channels_ * 2), kSampleRate);
    alSourceQueueBuffers(source_, 1, &alBuffer);
    frames_.push_back(buffer.frames);
    Capture(buffer.samples, buffer.frames, channels_);
    PlayIfQueued();
  }

  void BeforeState() override { RetireProcessed(); }

  void RetireProcessed() {
    ALint processed = 0;
    alGetSourcei(source_, AL_BUFFERS_PROCESSED, &processed);
    for (ALint i = 0; i < processed && QueuedCount() > 0; ++i) {
      ALuint alBuffer = 0;
      alSourceUnqueueBuffers(source_, 1, &alBuffer);
      spare_.push_back(alBuffer);
      CountPlayed(frames_.front());
      frames_.erase(frames_.begin());
      FinishOldest();
    }
  }

  void PlayIfQueued() {
    if (!started_ || QueuedCount() == 0) return;
    ALint state = 0;
    alGetSourcei(source_, AL_SOURCE_STATE, &state);
    if (state == AL_PLAYING) return;
    if (state == AL_STOPPED) ++g_underruns;
    alSourcePlay(source_);
  }

  ALuint source_;
  std::vector<ALuint> spare_;
  std::vector<UINT32> frames_;  // of the queued buffers, oldest first
};

class Engine final : public EngineBase {
 public:
  ~Engine() override {
    // The voices go first (their sources belong to the context).
    std::lock_guard<std::mutex> lock(mutex_);
    for (SourceVoiceBase* voice : voices_) delete voice;
    voices_.clear();
    if (context_ != nullptr) {
      alcMakeContextCurrent(nullptr);
      alcDestroyContext(context_);
    }
    if (device_ != nullptr) alcCloseDevice(device_);
  }

 private:
  bool OpenDevice() override {
    device_ = alcOpenDevice(nullptr);
    if (device_ == nullptr) return false;
    const ALCint attributes[] = {ALC_FREQUENCY, kSampleRate, 0};
    context_ = alcCreateContext(device_, attributes);
    if (context_ == nullptr || alcMakeContextCurrent(context_) == ALC_FALSE) {
      if (context_ != nullptr) alcDestroyContext(context_);
      context_ = nullptr;
      alcCloseDevice(device_);
      device_ = nullptr;
      return false;
    }
    return true;
  }

  SourceVoiceBase* NewSourceVoice(int channels) override {
    alGetError();
    ALuint source = 0;
    alGenSources(1, &source);
    if (alGetError() != AL_NO_ERROR) return nullptr;
    return new (std::nothrow) SourceVoice(mutex_, channels, source);
  }

  ALCdevice* device_ = nullptr;
  ALCcontext* context_ = nullptr;
};

}  // namespace

IUnknown* CreateEngine() { return new (std::nothrow) Engine; }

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
  return brimora::audio::g_underruns.load();
}
