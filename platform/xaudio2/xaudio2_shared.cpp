/*
 * Validates XAudio2 calls and keeps the engine's and source voices' state, leaving the device to
 * hooks that a backend overrides. Control runs in a fixed order: Initialize, then one mastering
 * voice, which opens the device, then source voices. Each source voice queues submitted buffers in
 * a ring, and the backend retires them from its oldest end. The engine and its voices share one
 * mutex, which guards the queues and the voice list. The last Release deletes the engine and its
 * voices with it.
 */
#include "xaudio2_shared.h"

#include <new>

namespace brimora::audio {

HRESULT SourceVoiceBase::Start(UINT32 Flags, UINT32 /*OperationSet*/) {
  if (Flags != 0) return XAUDIO2_E_INVALID_CALL;
  std::lock_guard<std::mutex> lock(mutex_);
  started_ = true;
  OnStart();
  return S_OK;
}

HRESULT SourceVoiceBase::SubmitSourceBuffer(const XAUDIO2_BUFFER* pBuffer,
                                            const XAUDIO2_BUFFER_WMA* pBufferWMA) {
  if (pBuffer == nullptr || pBufferWMA != nullptr) return XAUDIO2_E_INVALID_CALL;
  // Two bytes per 16-bit sample: a stereo frame is 4 bytes, so 1920 bytes make 480 frames.
  const UINT32 frameBytes = static_cast<UINT32>(channels_) * 2u;
  if (pBuffer->pAudioData == nullptr || pBuffer->AudioBytes == 0 ||
      pBuffer->AudioBytes % frameBytes != 0) {
    return E_INVALIDARG;
  }
  if (pBuffer->LoopCount != 0) return E_NOTIMPL;  // no looping buffers here
  const UINT32 frames = pBuffer->AudioBytes / frameBytes;
  if (pBuffer->PlayBegin >= frames) return E_INVALIDARG;
  // PlayLength 0 means the rest of the buffer: of 480 frames with PlayBegin 100, 380 are played.
  const UINT32 length =
      pBuffer->PlayLength != 0 ? pBuffer->PlayLength : frames - pBuffer->PlayBegin;
  // Subtracting cannot wrap because PlayBegin is below frames here, whereas PlayBegin + PlayLength
  // could overflow.
  if (length > frames - pBuffer->PlayBegin) return E_INVALIDARG;

  std::lock_guard<std::mutex> lock(mutex_);
  if (count_ == XAUDIO2_MAX_QUEUED_BUFFERS) return XAUDIO2_E_INVALID_CALL;
  // The first free slot follows the newest buffer and wraps round: with 64 slots, head_ 62 and
  // count_ 3, it is slot 1.
  Queued& q = queue_[(head_ + count_) % XAUDIO2_MAX_QUEUED_BUFFERS];
  // The queue keeps a pointer into the caller's audio data, not a copy; PlayBegin is scaled by the
  // channel count because the pointer steps in samples.
  q.samples = reinterpret_cast<const int16_t*>(pBuffer->pAudioData) +
              static_cast<size_t>(pBuffer->PlayBegin) * channels_;
  q.frames = length;
  q.next = 0;
  q.context = pBuffer->pContext;
  ++count_;
  fed_ = true;
  // Runs after the count is raised, so the hook already finds the buffer in the queue.
  OnSubmit(q);
  return S_OK;
}

void SourceVoiceBase::GetState(XAUDIO2_VOICE_STATE* pVoiceState) {
  if (pVoiceState == nullptr) return;
  std::lock_guard<std::mutex> lock(mutex_);
  // Must come before the fields are read, so that buffers the hook retires are no longer reported.
  BeforeState();
  pVoiceState->pCurrentBufferContext = count_ > 0 ? queue_[head_].context : nullptr;
  pVoiceState->BuffersQueued = count_;
  pVoiceState->SamplesPlayed = samplesPlayed_;
}

// Takes no lock itself, so the caller must hold the mutex. It leaves samplesPlayed_ alone; played
// frames are added through CountPlayed.
void SourceVoiceBase::FinishOldest() {
  if (count_ == 0) return;
  head_ = (head_ + 1) % XAUDIO2_MAX_QUEUED_BUFFERS;
  --count_;
}

// The derived destructor has to close the device first: by now a virtual call would reach only the
// empty CloseDevice of this class.
EngineBase::~EngineBase() {
  for (SourceVoiceBase* voice : voices_) delete voice;
  delete master_;
}

HRESULT EngineBase::QueryInterface(REFIID riid, void** ppvObject) {
  if (ppvObject == nullptr) return E_POINTER;
  if (riid == IID_IXAudio2 || riid == IID_IUnknown) {
    AddRef();
    *ppvObject = static_cast<IXAudio2*>(this);
    return S_OK;
  }
  *ppvObject = nullptr;
  return E_NOINTERFACE;
}

ULONG EngineBase::Release() {
  // The result is kept in a local because the object may be gone by the return.
  ULONG left = --references_;
  if (left == 0) delete this;
  return left;
}

HRESULT EngineBase::Initialize(UINT32 Flags, XAUDIO2_PROCESSOR /*processor*/) {
  if ((Flags & ~1u) != 0) return E_INVALIDARG;  // only XAUDIO2_DEBUG_ENGINE (1) exists
  initialized_ = true;
  return S_OK;
}

HRESULT EngineBase::CreateMasteringVoice(IXAudio2MasteringVoice** ppMasteringVoice,
                                         UINT32 InputChannels, UINT32 InputSampleRate,
                                         UINT32 Flags, UINT32 DeviceIndex,
                                         const XAUDIO2_EFFECT_CHAIN* pEffectChain) {
  if (ppMasteringVoice == nullptr) return XAUDIO2_E_INVALID_CALL;
  *ppMasteringVoice = nullptr;
  // master_ is never cleared, so an engine gets at most one mastering voice.
  if (!initialized_ || master_ != nullptr) return XAUDIO2_E_INVALID_CALL;
  if (Flags != 0 || DeviceIndex != 0) return E_INVALIDARG;
  if ((InputChannels != XAUDIO2_DEFAULT_CHANNELS && InputChannels != kDeviceChannels) ||
      (InputSampleRate != XAUDIO2_DEFAULT_SAMPLERATE && InputSampleRate != kSampleRate) ||
      pEffectChain != nullptr) {
    return E_NOTIMPL;
  }
  // Opening comes first, so a failure leaves master_ null and the call can be repeated.
  if (!OpenDevice()) return XAUDIO2_E_DEVICE_INVALIDATED;
  master_ = new MasteringVoice;
  *ppMasteringVoice = master_;
  return S_OK;
}

HRESULT EngineBase::CreateSourceVoice(IXAudio2SourceVoice** ppSourceVoice,
                                      const WAVEFORMATEX* pSourceFormat, UINT32 Flags,
                                      float /*MaxFrequencyRatio*/,
                                      IXAudio2VoiceCallback* pCallback,
                                      const XAUDIO2_VOICE_SENDS* pSendList,
                                      const XAUDIO2_EFFECT_CHAIN* pEffectChain) {
  if (ppSourceVoice == nullptr || pSourceFormat == nullptr) return XAUDIO2_E_INVALID_CALL;
  *ppSourceVoice = nullptr;
  if (master_ == nullptr) return XAUDIO2_E_INVALID_CALL;
  const WAVEFORMATEX& f = *pSourceFormat;
  if (f.wFormatTag != WAVE_FORMAT_PCM || f.wBitsPerSample != 16 || f.nChannels < 1 ||
      f.nChannels > 2 || f.nBlockAlign != f.nChannels * 2 || f.nSamplesPerSec == 0) {
    return E_INVALIDARG;
  }
  // A well-formed format this layer cannot play, such as 48000 Hz, gets E_NOTIMPL rather than
  // E_INVALIDARG.
  if (f.nSamplesPerSec != static_cast<DWORD>(kSampleRate) || Flags != 0 ||
      pCallback != nullptr || pSendList != nullptr || pEffectChain != nullptr) {
    return E_NOTIMPL;  // no resampling, callbacks, sends or effects here
  }
  SourceVoiceBase* voice = NewSourceVoice(f.nChannels);
  if (voice == nullptr) return E_OUTOFMEMORY;
  std::lock_guard<std::mutex> lock(mutex_);
  // From here the engine owns the voice and deletes it in its destructor.
  voices_.push_back(voice);
  *ppSourceVoice = voice;
  return S_OK;
}

}  // namespace brimora::audio
