// XAudio2 on an SDL2 audio device.
//
// The mastering voice owns one SDL audio device opened at 44,100 Hz, signed
// 16-bit stereo, with no format change allowed (SDL converts if the hardware
// wants something else). Source voices must use that rate (PCM 16-bit, mono or
// stereo): there is no resampling here. The device callback takes the queued
// buffers of every started source voice in submission order and adds them up
// with saturation, so a single voice reaches the device bit for bit. Buffers
// are referenced, not copied: as with XAudio2, the caller leaves a submitted
// buffer alone until it has finished playing. When a voice that has been fed
// runs dry the callback plays silence and counts an underrun.
#include <SDL.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <vector>

#include "audio_stats.h"
#include "sdl_xaudio2.h"

namespace brimora::audio {
namespace {

constexpr int kSampleRate = 44100;
constexpr int kDeviceChannels = 2;

std::atomic<uint64_t> g_callbacks{0};
std::atomic<uint64_t> g_framesPlayed{0};
std::atomic<uint64_t> g_underruns{0};
std::atomic<uint64_t> g_silentFrames{0};

void ReportStatsAtExit() {
  BrimoraAudioStats stats;
  BrimoraAudioGetStats(&stats);
  std::fprintf(stderr,
               "brimora-audio: callbacks=%llu frames_played=%llu underruns=%llu "
               "silent_frames=%llu\n",
               static_cast<unsigned long long>(stats.callbacks),
               static_cast<unsigned long long>(stats.framesPlayed),
               static_cast<unsigned long long>(stats.underruns),
               static_cast<unsigned long long>(stats.silentFrames));
}

void RegisterStatsReport() {
  static std::once_flag once;
  std::call_once(once, [] {
    const char* flag = std::getenv("BRIMORA_PLATFORM_STATS");
    if (flag != nullptr && flag[0] != '\0') std::atexit(ReportStatsAtExit);
  });
}

int16_t SaturatingAdd(int16_t a, int16_t b) {
  int sum = a + b;
  if (sum > 32767) return 32767;
  if (sum < -32768) return -32768;
  return static_cast<int16_t>(sum);
}

class MasteringVoice final : public IXAudio2MasteringVoice {
 public:
  ~MasteringVoice() override = default;
};

class SourceVoice final : public IXAudio2SourceVoice {
 public:
  SourceVoice(std::mutex& mutex, int channels) : mutex_(mutex), channels_(channels) {}
  ~SourceVoice() override = default;

  HRESULT STDMETHODCALLTYPE Start(UINT32 Flags, UINT32 /*OperationSet*/) override {
    if (Flags != 0) return XAUDIO2_E_INVALID_CALL;
    std::lock_guard<std::mutex> lock(mutex_);
    started_ = true;
    return S_OK;
  }

  HRESULT STDMETHODCALLTYPE SubmitSourceBuffer(const XAUDIO2_BUFFER* pBuffer,
                                               const XAUDIO2_BUFFER_WMA* pBufferWMA) override {
    if (pBuffer == nullptr || pBufferWMA != nullptr) return XAUDIO2_E_INVALID_CALL;
    const UINT32 frameBytes = static_cast<UINT32>(channels_) * 2u;
    if (pBuffer->pAudioData == nullptr || pBuffer->AudioBytes == 0 ||
        pBuffer->AudioBytes % frameBytes != 0) {
      return E_INVALIDARG;
    }
    if (pBuffer->LoopCount != 0) return E_NOTIMPL;  // no looping buffers here
    const UINT32 frames = pBuffer->AudioBytes / frameBytes;
    if (pBuffer->PlayBegin >= frames) return E_INVALIDARG;
    const UINT32 length =
        pBuffer->PlayLength != 0 ? pBuffer->PlayLength : frames - pBuffer->PlayBegin;
    if (length > frames - pBuffer->PlayBegin) return E_INVALIDARG;

    std::lock_guard<std::mutex> lock(mutex_);
    if (count_ == XAUDIO2_MAX_QUEUED_BUFFERS) return XAUDIO2_E_INVALID_CALL;
    Queued& q = queue_[(head_ + count_) % XAUDIO2_MAX_QUEUED_BUFFERS];
    q.samples = reinterpret_cast<const int16_t*>(pBuffer->pAudioData) +
                static_cast<size_t>(pBuffer->PlayBegin) * channels_;
    q.frames = length;
    q.next = 0;
    q.context = pBuffer->pContext;
    ++count_;
    fed_ = true;
    return S_OK;
  }

  void STDMETHODCALLTYPE GetState(XAUDIO2_VOICE_STATE* pVoiceState) override {
    if (pVoiceState == nullptr) return;
    std::lock_guard<std::mutex> lock(mutex_);
    pVoiceState->pCurrentBufferContext = count_ > 0 ? queue_[head_].context : nullptr;
    pVoiceState->BuffersQueued = count_;
    pVoiceState->SamplesPlayed = samplesPlayed_;
  }

  // Adds up to `frames` stereo frames of this voice into out; the engine's
  // mutex is held. Returns the frames it could not supply (0 when not
  // started or never fed: a silent voice is not an underrun).
  int MixInto(int16_t* out, int frames) {
    if (!started_) return 0;
    int done = 0;
    while (done < frames && count_ > 0) {
      Queued& q = queue_[head_];
      UINT32 take = q.frames - q.next;
      if (take > static_cast<UINT32>(frames - done)) take = static_cast<UINT32>(frames - done);
      const int16_t* in = q.samples + static_cast<size_t>(q.next) * channels_;
      int16_t* dst = out + static_cast<size_t>(done) * kDeviceChannels;
      for (UINT32 i = 0; i < take; ++i) {
        int16_t left = in[i * channels_];
        int16_t right = channels_ == 2 ? in[i * 2 + 1] : left;
        dst[2 * i] = SaturatingAdd(dst[2 * i], left);
        dst[2 * i + 1] = SaturatingAdd(dst[2 * i + 1], right);
      }
      q.next += take;
      done += static_cast<int>(take);
      samplesPlayed_ += take;
      if (q.next == q.frames) {  // finished: no longer queued
        head_ = (head_ + 1) % XAUDIO2_MAX_QUEUED_BUFFERS;
        --count_;
      }
    }
    g_framesPlayed += static_cast<uint64_t>(done);
    return fed_ ? frames - done : 0;
  }

 private:
  struct Queued {
    const int16_t* samples;
    UINT32 frames;
    UINT32 next;
    void* context;
  };

  std::mutex& mutex_;
  const int channels_;
  bool started_ = false;
  bool fed_ = false;
  Queued queue_[XAUDIO2_MAX_QUEUED_BUFFERS] = {};
  UINT32 head_ = 0;
  UINT32 count_ = 0;
  UINT64 samplesPlayed_ = 0;
};

class Engine final : public IXAudio2 {
 public:
  explicit Engine(bool withDevice) : withDevice_(withDevice) {}
  ~Engine() override {
    if (device_ != 0) {
      SDL_CloseAudioDevice(device_);  // waits for a running callback
      SDL_QuitSubSystem(SDL_INIT_AUDIO);
    }
    for (SourceVoice* voice : voices_) delete voice;
    delete master_;
  }

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppvObject) override {
    if (ppvObject == nullptr) return E_POINTER;
    if (riid == IID_IXAudio2 || riid == IID_IUnknown) {
      AddRef();
      *ppvObject = static_cast<IXAudio2*>(this);
      return S_OK;
    }
    *ppvObject = nullptr;
    return E_NOINTERFACE;
  }

  ULONG STDMETHODCALLTYPE AddRef() override { return ++references_; }

  ULONG STDMETHODCALLTYPE Release() override {
    ULONG left = --references_;
    if (left == 0) delete this;
    return left;
  }

  HRESULT STDMETHODCALLTYPE Initialize(UINT32 Flags, XAUDIO2_PROCESSOR /*processor*/) override {
    if ((Flags & ~1u) != 0) return E_INVALIDARG;  // only XAUDIO2_DEBUG_ENGINE (1) exists
    initialized_ = true;
    return S_OK;
  }

  HRESULT STDMETHODCALLTYPE CreateMasteringVoice(IXAudio2MasteringVoice** ppMasteringVoice,
                                                 UINT32 InputChannels, UINT32 InputSampleRate,
                                                 UINT32 Flags, UINT32 DeviceIndex,
                                                 const XAUDIO2_EFFECT_CHAIN* pEffectChain) override {
    if (ppMasteringVoice == nullptr) return XAUDIO2_E_INVALID_CALL;
    *ppMasteringVoice = nullptr;
    if (!initialized_ || master_ != nullptr) return XAUDIO2_E_INVALID_CALL;
    if (Flags != 0 || DeviceIndex != 0) return E_INVALIDARG;
    if ((InputChannels != XAUDIO2_DEFAULT_CHANNELS && InputChannels != kDeviceChannels) ||
        (InputSampleRate != XAUDIO2_DEFAULT_SAMPLERATE && InputSampleRate != kSampleRate) ||
        pEffectChain != nullptr) {
      return E_NOTIMPL;
    }
    if (withDevice_ && !OpenDevice()) return XAUDIO2_E_DEVICE_INVALIDATED;
    master_ = new MasteringVoice;
    *ppMasteringVoice = master_;
    return S_OK;
  }

  HRESULT STDMETHODCALLTYPE CreateSourceVoice(IXAudio2SourceVoice** ppSourceVoice,
                                              const WAVEFORMATEX* pSourceFormat, UINT32 Flags,
                                              float /*MaxFrequencyRatio*/,
                                              IXAudio2VoiceCallback* pCallback,
                                              const XAUDIO2_VOICE_SENDS* pSendList,
                                              const XAUDIO2_EFFECT_CHAIN* pEffectChain) override {
    if (ppSourceVoice == nullptr || pSourceFormat == nullptr) return XAUDIO2_E_INVALID_CALL;
    *ppSourceVoice = nullptr;
    if (master_ == nullptr) return XAUDIO2_E_INVALID_CALL;
    const WAVEFORMATEX& f = *pSourceFormat;
    if (f.wFormatTag != WAVE_FORMAT_PCM || f.wBitsPerSample != 16 || f.nChannels < 1 ||
        f.nChannels > 2 || f.nBlockAlign != f.nChannels * 2 || f.nSamplesPerSec == 0) {
      return E_INVALIDARG;
    }
    if (f.nSamplesPerSec != static_cast<DWORD>(kSampleRate) || Flags != 0 ||
        pCallback != nullptr || pSendList != nullptr || pEffectChain != nullptr) {
      return E_NOTIMPL;  // no resampling, callbacks, sends or effects here
    }
    auto* voice = new SourceVoice(mutex_, f.nChannels);
    std::lock_guard<std::mutex> lock(mutex_);
    voices_.push_back(voice);
    *ppSourceVoice = voice;
    return S_OK;
  }

 private:
  friend void brimora::audio::PullForTest(IXAudio2*, int16_t*, int);

  bool OpenDevice() {
    // Signals stay with the process (see the SDL backend).
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
      ReportNoDevice();
      return false;
    }
    SDL_AudioSpec want{};
    want.freq = kSampleRate;
    want.format = AUDIO_S16SYS;
    want.channels = kDeviceChannels;
    want.samples = kDeviceFrames;
    want.callback = &Engine::DeviceCallback;
    want.userdata = this;
    SDL_AudioSpec have{};
    device_ = SDL_OpenAudioDevice(nullptr, 0, &want, &have, SDL_AUDIO_ALLOW_SAMPLES_CHANGE);
    if (device_ == 0) {
      ReportNoDevice();
      SDL_QuitSubSystem(SDL_INIT_AUDIO);
      return false;
    }
    RegisterStatsReport();
    SDL_PauseAudioDevice(device_, 0);  // the engine runs from now on
    return true;
  }

  // The program's own report of this failure is a box with a fixed text;
  // this line tells a Linux user what is missing and why.
  static void ReportNoDevice() {
    std::fprintf(stderr,
                 "brimora: no audio device could be opened (SDL: %s); the program runs without "
                 "sound: check that a sound card or a sound server (PipeWire, PulseAudio) is "
                 "available\n",
                 SDL_GetError());
    std::fflush(stderr);
  }

  static void SDLCALL DeviceCallback(void* userdata, Uint8* stream, int length) {
    static_cast<Engine*>(userdata)->Mix(reinterpret_cast<int16_t*>(stream),
                                        length / (kDeviceChannels * 2));
  }

  void Mix(int16_t* out, int frames) {
    std::memset(out, 0, static_cast<size_t>(frames) * kDeviceChannels * 2);
    std::lock_guard<std::mutex> lock(mutex_);
    int missing = 0;
    for (SourceVoice* voice : voices_) {
      int short_by = voice->MixInto(out, frames);
      if (short_by > missing) missing = short_by;
    }
    ++g_callbacks;
    if (missing > 0) {
      ++g_underruns;
      g_silentFrames += static_cast<uint64_t>(missing);
    }
  }

  std::atomic<ULONG> references_{1};
  const bool withDevice_;
  bool initialized_ = false;
  std::mutex mutex_;  // voices and their queues; held by the device callback
  SDL_AudioDeviceID device_ = 0;
  MasteringVoice* master_ = nullptr;
  std::vector<SourceVoice*> voices_;
};

}  // namespace

IUnknown* CreateEngine() { return new (std::nothrow) Engine(true); }

IUnknown* CreateEngineWithoutDevice() { return new (std::nothrow) Engine(false); }

void PullForTest(IXAudio2* engine, int16_t* out, int frames) {
  static_cast<Engine*>(engine)->Mix(out, frames);
}

}  // namespace brimora::audio

extern "C" void BrimoraAudioGetStats(BrimoraAudioStats* stats) {
  using namespace brimora::audio;
  if (stats == nullptr) return;
  stats->callbacks = g_callbacks.load();
  stats->framesPlayed = g_framesPlayed.load();
  stats->underruns = g_underruns.load();
  stats->silentFrames = g_silentFrames.load();
}
