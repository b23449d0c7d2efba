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

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>
#include <vector>

#include "exit_steps.h"
#include "run_stats.h"
#include "sdl_xaudio2.h"
#include "xaudio2_shared.h"

namespace brimora::audio {
namespace {

std::atomic<uint64_t> g_callbacks{0};
std::atomic<uint64_t> g_framesPlayed{0};
std::atomic<uint64_t> g_underruns{0};
std::atomic<uint64_t> g_silentFrames{0};
std::atomic<bool> g_deviceOpened{false};

// Every open device of every engine. Heap-held and never freed: the exit
// step closes what is left in it, and a parked thread may still hold it.
struct Devices {
  std::mutex mutex;  // opening and closing, one at a time
  std::vector<SDL_AudioDeviceID> open;
  bool closedForExit = false;
};

Devices& AllDevices() {
  static auto* devices = new Devices();
  return *devices;
}

// The exit step: SDL's audio threads stop and the devices' files are closed
// (the disk driver's, flushed by its own thread's close) before the C
// library's clean-up, so that nothing writes them at exit; the program's
// audio thread stops at its next call into a voice. The run's report, which
// comes after the steps, then counts every frame the devices played.
void CloseDevicesAtExit() {
  Devices& devices = AllDevices();
  std::lock_guard<std::mutex> lock(devices.mutex);
  devices.closedForExit = true;
  for (SDL_AudioDeviceID device : devices.open) {
    SDL_PauseAudioDevice(device, 1);
    SDL_CloseAudioDevice(device);  // waits for the device's thread to end
  }
  devices.open.clear();
}

void AddExitStepOnce() {
  static std::once_flag once;
  std::call_once(once, [] { exit_steps::Add(CloseDevicesAtExit); });
}

int16_t SaturatingAdd(int16_t a, int16_t b) {
  int sum = a + b;
  if (sum > 32767) return 32767;
  if (sum < -32768) return -32768;
  return static_cast<int16_t>(sum);
}

class SourceVoice final : public SourceVoiceBase {
 public:
  using SourceVoiceBase::SourceVoiceBase;

  // The calls the program's audio thread makes in its loop: once the process
  // is ending, that thread stops here (exit_steps.h), before it takes the
  // voices' lock.
  HRESULT STDMETHODCALLTYPE Start(UINT32 Flags, UINT32 OperationSet) override {
    exit_steps::ParkIfEnding();
    return SourceVoiceBase::Start(Flags, OperationSet);
  }
  HRESULT STDMETHODCALLTYPE SubmitSourceBuffer(const XAUDIO2_BUFFER* pBuffer,
                                               const XAUDIO2_BUFFER_WMA* pBufferWMA) override {
    exit_steps::ParkIfEnding();
    return SourceVoiceBase::SubmitSourceBuffer(pBuffer, pBufferWMA);
  }
  void STDMETHODCALLTYPE GetState(XAUDIO2_VOICE_STATE* pVoiceState) override {
    exit_steps::ParkIfEnding();
    SourceVoiceBase::GetState(pVoiceState);
  }

  // Adds up to `frames` stereo frames of this voice into out; the engine's
  // mutex is held. Returns the frames it could not supply (0 when not
  // started or never fed: a silent voice is not an underrun).
  int MixInto(int16_t* out, int frames) {
    if (!started_) return 0;
    int done = 0;
    while (done < frames && QueuedCount() > 0) {
      Queued& q = Oldest();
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
      CountPlayed(take);
      if (q.next == q.frames) FinishOldest();  // finished: no longer queued
    }
    g_framesPlayed += static_cast<uint64_t>(done);
    return fed_ ? frames - done : 0;
  }
};

class Engine final : public EngineBase {
 public:
  explicit Engine(bool withDevice) : withDevice_(withDevice) {}
  ~Engine() override {
    if (device_ == 0) return;
    Devices& devices = AllDevices();
    std::lock_guard<std::mutex> lock(devices.mutex);
    auto it = std::find(devices.open.begin(), devices.open.end(), device_);
    if (it == devices.open.end()) return;  // closed by the exit step
    devices.open.erase(it);
    SDL_CloseAudioDevice(device_);  // waits for a running callback
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
  }

 private:
  friend void brimora::audio::PullForTest(IXAudio2*, int16_t*, int);

  SourceVoiceBase* NewSourceVoice(int channels) override {
    return new (std::nothrow) SourceVoice(mutex_, channels);
  }

  bool OpenDevice() override {
    if (!withDevice_) return true;
    exit_steps::ParkIfEnding();
    Devices& devices = AllDevices();
    std::unique_lock<std::mutex> lock(devices.mutex);
    if (devices.closedForExit) {  // the process is ending on another thread
      lock.unlock();
      exit_steps::ParkIfEnding();
      return false;
    }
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
    devices.open.push_back(device_);
    g_deviceOpened.store(true);
    AddExitStepOnce();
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
    for (SourceVoiceBase* voice : voices_) {
      int short_by = static_cast<SourceVoice*>(voice)->MixInto(out, frames);
      if (short_by > missing) missing = short_by;
    }
    ++g_callbacks;
    if (missing > 0) {
      ++g_underruns;
      g_silentFrames += static_cast<uint64_t>(missing);
    }
  }

  const bool withDevice_;
  SDL_AudioDeviceID device_ = 0;
};

}  // namespace

IUnknown* CreateEngine() { return new (std::nothrow) Engine(true); }

IUnknown* CreateEngineWithoutDevice() { return new (std::nothrow) Engine(false); }

void PullForTest(IXAudio2* engine, int16_t* out, int frames) {
  static_cast<Engine*>(engine)->Mix(out, frames);
}

bool DeviceTotals(stats::SoundTotals* totals) {
  totals->callbacks = g_callbacks.load();
  totals->framesPlayed = g_framesPlayed.load();
  totals->underruns = g_underruns.load();
  totals->silentFrames = g_silentFrames.load();
  return g_deviceOpened.load();
}

void RegisterDeviceStats() { stats::RegisterReportSources({DeviceTotals}); }

}  // namespace brimora::audio

