// The XAudio2 2.7 subset as the audio backends share it, the front's side of
// the seam between front and backend: the engine's reference count, argument
// checks and voice bookkeeping, and the source voice's buffer queue
// (submission checks, order, BuffersQueued, SamplesPlayed). A backend derives
// its engine and voice from these and supplies the device: the SDL2 device
// takes frames from the queue in its callback (platform/sdl_audio), the
// browser's voice copies them into a ring that an AudioWorklet plays
// (platform/web_audio). Included by the front and the audio backends.
#ifndef BRIMORA_PLATFORM_XAUDIO2_XAUDIO2_SHARED_H
#define BRIMORA_PLATFORM_XAUDIO2_XAUDIO2_SHARED_H

#include <xaudio2.h>

#include <atomic>
#include <cstdint>
#include <mutex>
#include <vector>

namespace brimora::audio {

constexpr int kSampleRate = 44100;
constexpr int kDeviceChannels = 2;

// A new, uninitialised engine holding one reference (what CoCreateInstance of
// CLSID_XAudio2 hands out), or null when out of memory. Defined by the backend.
IUnknown* CreateEngine();

class SourceVoiceBase : public IXAudio2SourceVoice {
 public:
  SourceVoiceBase(std::mutex& mutex, int channels) : mutex_(mutex), channels_(channels) {}
  ~SourceVoiceBase() override = default;

  HRESULT STDMETHODCALLTYPE Start(UINT32 Flags, UINT32 OperationSet) override;
  HRESULT STDMETHODCALLTYPE SubmitSourceBuffer(const XAUDIO2_BUFFER* pBuffer,
                                               const XAUDIO2_BUFFER_WMA* pBufferWMA) override;
  void STDMETHODCALLTYPE GetState(XAUDIO2_VOICE_STATE* pVoiceState) override;

  int channels() const { return channels_; }

 protected:
  // One submitted buffer: its frames (from PlayBegin, PlayLength long) and
  // how many of them have been played.
  struct Queued {
    const int16_t* samples;
    UINT32 frames;
    UINT32 next;
    void* context;
  };

  // Hooks, called with the engine's mutex held. OnStart: the voice starts
  // (the first time or again). OnSubmit: a buffer joined the queue's end.
  // BeforeState: GetState is about to report (a backend that learns of
  // finished buffers only when asked retires them here).
  virtual void OnStart() {}
  virtual void OnSubmit(const Queued& /*buffer*/) {}
  virtual void BeforeState() {}

  // The queue, oldest first. Finishing marks the oldest buffer played.
  UINT32 QueuedCount() const { return count_; }
  Queued& Oldest() { return queue_[head_]; }
  void FinishOldest();
  // Frames taken from the oldest buffer count as played.
  void CountPlayed(UINT32 frames) { samplesPlayed_ += frames; }

  std::mutex& mutex_;
  const int channels_;
  bool started_ = false;
  bool fed_ = false;

 private:
  Queued queue_[XAUDIO2_MAX_QUEUED_BUFFERS] = {};
  UINT32 head_ = 0;
  UINT32 count_ = 0;
  UINT64 samplesPlayed_ = 0;
};

class MasteringVoice final : public IXAudio2MasteringVoice {
 public:
  ~MasteringVoice() override = default;
};

class EngineBase : public IXAudio2 {
 public:
  ~EngineBase() override;

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppvObject) override;
  ULONG STDMETHODCALLTYPE AddRef() override { return ++references_; }
  ULONG STDMETHODCALLTYPE Release() override;
  HRESULT STDMETHODCALLTYPE Initialize(UINT32 Flags, XAUDIO2_PROCESSOR processor) override;
  HRESULT STDMETHODCALLTYPE CreateMasteringVoice(IXAudio2MasteringVoice** ppMasteringVoice,
                                                 UINT32 InputChannels, UINT32 InputSampleRate,
                                                 UINT32 Flags, UINT32 DeviceIndex,
                                                 const XAUDIO2_EFFECT_CHAIN* pEffectChain) override;
  HRESULT STDMETHODCALLTYPE CreateSourceVoice(IXAudio2SourceVoice** ppSourceVoice,
                                              const WAVEFORMATEX* pSourceFormat, UINT32 Flags,
                                              float MaxFrequencyRatio,
                                              IXAudio2VoiceCallback* pCallback,
                                              const XAUDIO2_VOICE_SENDS* pSendList,
                                              const XAUDIO2_EFFECT_CHAIN* pEffectChain) override;

 protected:
  // The device behind the mastering voice: 44,100 Hz, 16-bit stereo. False
  // when none opens.
  virtual bool OpenDevice() = 0;
  // Closes it (before the voices go); called by the derived destructor.
  virtual void CloseDevice() {}
  virtual SourceVoiceBase* NewSourceVoice(int channels) = 0;

  std::mutex mutex_;  // voices and their queues
  std::vector<SourceVoiceBase*> voices_;

 private:
  std::atomic<ULONG> references_{1};
  bool initialized_ = false;
  MasteringVoice* master_ = nullptr;
};

}  // namespace brimora::audio

#endif
