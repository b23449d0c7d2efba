// The engine on Windows: XAudio2 2.9 where the system has it, else 2.7.
//
// XAudio2 2.7 (the DirectX redistributable, created through COM) is not part
// of a fresh Windows 10 or 11, while 2.9 (xaudio2_9.dll) is. 2.9 has no
// import library and Windows before 10 lacks it, so it is loaded at run time.
// The 2.7 objects differ from the 2.9 interfaces in a few methods, so they
// are wrapped in small adapters that present them as 2.9 objects; the audio
// thread then sees one interface whichever engine runs.
#include <windows.h>
#include <objbase.h>
#include <mmdeviceapi.h>
// Defines (rather than declares) the GUIDs of the header that follows: the
// 2.7 class and interface identifiers are in no import library.
#include <initguid.h>
#include <xaudio2.h>

#include "xaudio2_engine.h"

#include <atomic>
#include <mutex>
#include <new>
#include <utility>
#include <vector>

namespace {

// ---------------------------------------------------------------------------
// XAudio2 2.7 presented through the 2.9 interfaces.
//
// Voices handed out by the adapter engine are adapters around 2.7 voices. When
// such a voice comes back as an argument (a send list, a destination voice),
// it is mapped to the 2.7 voice it wraps through this table; a voice the
// adapter did not hand out is rejected with E_INVALIDARG.

std::mutex g_VoiceMapLock;
std::vector<std::pair<IXAudio2Voice*, IXAudio2Voice*>> g_VoiceMap;  // adapter, 2.7 voice

void RememberVoice(IXAudio2Voice* adapter, IXAudio2Voice* inner) {
  std::lock_guard<std::mutex> hold(g_VoiceMapLock);
  g_VoiceMap.emplace_back(adapter, inner);
}

void ForgetVoice(IXAudio2Voice* adapter) {
  std::lock_guard<std::mutex> hold(g_VoiceMapLock);
  for (auto it = g_VoiceMap.begin(); it != g_VoiceMap.end(); ++it) {
    if (it->first == adapter) {
      g_VoiceMap.erase(it);
      return;
    }
  }
}

// Maps an adapter voice to its 2.7 voice; null stays null (the default target).
bool UnwrapVoice(IXAudio2Voice* voice, IXAudio2Voice** inner) {
  *inner = nullptr;
  if (voice == nullptr) {
    return true;
  }
  std::lock_guard<std::mutex> hold(g_VoiceMapLock);
  for (const auto& entry : g_VoiceMap) {
    if (entry.first == voice) {
      *inner = entry.second;
      return true;
    }
  }
  return false;
}

// A send list whose voices are replaced by the 2.7 voices they wrap.
class UnwrappedSends {
 public:
  bool Set(const XAUDIO2_VOICE_SENDS* sends) {
    if (sends == nullptr) {
      return true;
    }
    descriptors_.assign(sends->pSends, sends->pSends + sends->SendCount);
    for (XAUDIO2_SEND_DESCRIPTOR& send : descriptors_) {
      if (!UnwrapVoice(send.pOutputVoice, &send.pOutputVoice) || send.pOutputVoice == nullptr) {
        return false;
      }
    }
    list_.SendCount = sends->SendCount;
    list_.pSends = descriptors_.data();
    given_ = true;
    return true;
  }
  const XAUDIO2_VOICE_SENDS* Get() const { return given_ ? &list_ : nullptr; }

 private:
  std::vector<XAUDIO2_SEND_DESCRIPTOR> descriptors_;
  XAUDIO2_VOICE_SENDS list_{};
  bool given_ = false;
};

// The methods every voice has. Interface is the 2.9 voice interface presented,
// Inner the 2.7 voice interface wrapped.
template <class Interface, class Inner>
class VoiceAdapter : public Interface {
 public:
  explicit VoiceAdapter(Inner* inner) : inner_(inner) {}
  virtual ~VoiceAdapter() = default;
  VoiceAdapter(const VoiceAdapter&) = delete;
  VoiceAdapter& operator=(const VoiceAdapter&) = delete;

  void STDMETHODCALLTYPE GetVoiceDetails(XAUDIO2_VOICE_DETAILS* details) override {
    XAUDIO27_VOICE_DETAILS old{};
    inner_->GetVoiceDetails(&old);
    details->CreationFlags = old.CreationFlags;
    details->ActiveFlags = 0;
    details->InputChannels = old.InputChannels;
    details->InputSampleRate = old.InputSampleRate;
  }
  HRESULT STDMETHODCALLTYPE SetOutputVoices(const XAUDIO2_VOICE_SENDS* sends) override {
    UnwrappedSends unwrapped;
    if (!unwrapped.Set(sends)) {
      return E_INVALIDARG;
    }
    return inner_->SetOutputVoices(unwrapped.Get());
  }
  HRESULT STDMETHODCALLTYPE SetEffectChain(const XAUDIO2_EFFECT_CHAIN* chain) override {
    return inner_->SetEffectChain(chain);
  }
  HRESULT STDMETHODCALLTYPE EnableEffect(UINT32 index, UINT32 operationSet) override {
    return inner_->EnableEffect(index, operationSet);
  }
  HRESULT STDMETHODCALLTYPE DisableEffect(UINT32 index, UINT32 operationSet) override {
    return inner_->DisableEffect(index, operationSet);
  }
  void STDMETHODCALLTYPE GetEffectState(UINT32 index, BOOL* enabled) override {
    inner_->GetEffectState(index, enabled);
  }
  HRESULT STDMETHODCALLTYPE SetEffectParameters(UINT32 index, const void* parameters,
                                                UINT32 size, UINT32 operationSet) override {
    return inner_->SetEffectParameters(index, parameters, size, operationSet);
  }
  HRESULT STDMETHODCALLTYPE GetEffectParameters(UINT32 index, void* parameters,
                                                UINT32 size) override {
    return inner_->GetEffectParameters(index, parameters, size);
  }
  HRESULT STDMETHODCALLTYPE SetFilterParameters(const XAUDIO2_FILTER_PARAMETERS* parameters,
                                                UINT32 operationSet) override {
    return inner_->SetFilterParameters(parameters, operationSet);
  }
  void STDMETHODCALLTYPE GetFilterParameters(XAUDIO2_FILTER_PARAMETERS* parameters) override {
    inner_->GetFilterParameters(parameters);
  }
  HRESULT STDMETHODCALLTYPE SetOutputFilterParameters(IXAudio2Voice* destination,
                                                      const XAUDIO2_FILTER_PARAMETERS* parameters,
                                                      UINT32 operationSet) override {
    IXAudio2Voice* target = nullptr;
    if (!UnwrapVoice(destination, &target)) {
      return E_INVALIDARG;
    }
    return inner_->SetOutputFilterParameters(target, parameters, operationSet);
  }
  void STDMETHODCALLTYPE GetOutputFilterParameters(IXAudio2Voice* destination,
                                                   XAUDIO2_FILTER_PARAMETERS* parameters) override {
    IXAudio2Voice* target = nullptr;
    if (UnwrapVoice(destination, &target)) {
      inner_->GetOutputFilterParameters(target, parameters);
    }
  }
  HRESULT STDMETHODCALLTYPE SetVolume(float volume, UINT32 operationSet) override {
    return inner_->SetVolume(volume, operationSet);
  }
  void STDMETHODCALLTYPE GetVolume(float* volume) override { inner_->GetVolume(volume); }
  HRESULT STDMETHODCALLTYPE SetChannelVolumes(UINT32 channels, const float* volumes,
                                              UINT32 operationSet) override {
    return inner_->SetChannelVolumes(channels, volumes, operationSet);
  }
  void STDMETHODCALLTYPE GetChannelVolumes(UINT32 channels, float* volumes) override {
    inner_->GetChannelVolumes(channels, volumes);
  }
  HRESULT STDMETHODCALLTYPE SetOutputMatrix(IXAudio2Voice* destination, UINT32 sourceChannels,
                                            UINT32 destinationChannels, const float* levels,
                                            UINT32 operationSet) override {
    IXAudio2Voice* target = nullptr;
    if (!UnwrapVoice(destination, &target)) {
      return E_INVALIDARG;
    }
    return inner_->SetOutputMatrix(target, sourceChannels, destinationChannels, levels,
                                   operationSet);
  }
  void STDMETHODCALLTYPE GetOutputMatrix(IXAudio2Voice* destination, UINT32 sourceChannels,
                                         UINT32 destinationChannels, float* levels) override {
    IXAudio2Voice* target = nullptr;
    if (UnwrapVoice(destination, &target)) {
      inner_->GetOutputMatrix(target, sourceChannels, destinationChannels, levels);
    }
  }
  void STDMETHODCALLTYPE DestroyVoice() override {
    ForgetVoice(this);
    inner_->DestroyVoice();
    delete this;
  }

 protected:
  Inner* inner_;
};

class SourceVoice27 final : public VoiceAdapter<IXAudio2SourceVoice, IXAudio27SourceVoice> {
 public:
  using VoiceAdapter::VoiceAdapter;

  HRESULT STDMETHODCALLTYPE Start(UINT32 flags, UINT32 operationSet) override {
    return inner_->Start(flags, operationSet);
  }
  HRESULT STDMETHODCALLTYPE Stop(UINT32 flags, UINT32 operationSet) override {
    return inner_->Stop(flags, operationSet);
  }
  HRESULT STDMETHODCALLTYPE SubmitSourceBuffer(const XAUDIO2_BUFFER* buffer,
                                               const XAUDIO2_BUFFER_WMA* wma) override {
    return inner_->SubmitSourceBuffer(buffer, wma);
  }
  HRESULT STDMETHODCALLTYPE FlushSourceBuffers() override { return inner_->FlushSourceBuffers(); }
  HRESULT STDMETHODCALLTYPE Discontinuity() override { return inner_->Discontinuity(); }
  HRESULT STDMETHODCALLTYPE ExitLoop(UINT32 operationSet) override {
    return inner_->ExitLoop(operationSet);
  }
  // 2.7 knows no flags here: it always reports SamplesPlayed as well, which
  // is more than XAUDIO2_VOICE_NOSAMPLESPLAYED asks for.
  void STDMETHODCALLTYPE GetState(XAUDIO2_VOICE_STATE* state, UINT32) override {
    inner_->GetState(state);
  }
  HRESULT STDMETHODCALLTYPE SetFrequencyRatio(float ratio, UINT32 operationSet) override {
    return inner_->SetFrequencyRatio(ratio, operationSet);
  }
  void STDMETHODCALLTYPE GetFrequencyRatio(float* ratio) override {
    inner_->GetFrequencyRatio(ratio);
  }
  HRESULT STDMETHODCALLTYPE SetSourceSampleRate(UINT32 rate) override {
    return inner_->SetSourceSampleRate(rate);
  }
};

class SubmixVoice27 final : public VoiceAdapter<IXAudio2SubmixVoice, IXAudio27SubmixVoice> {
 public:
  using VoiceAdapter::VoiceAdapter;
};

class MasteringVoice27 final
    : public VoiceAdapter<IXAudio2MasteringVoice, IXAudio27MasteringVoice> {
 public:
  using VoiceAdapter::VoiceAdapter;

  // 2.7 has no channel mask to report: 0 means the layout is unknown.
  void STDMETHODCALLTYPE GetChannelMask(DWORD* mask) override { *mask = 0; }
};

// Wraps the 2.7 voice that a 2.7 Create*Voice returned in *created (typed as
// the newer interface by the header, but a 2.7 object) and hands the adapter
// out. On failure the 2.7 voice is destroyed again.
template <class Adapter, class Old, class New>
HRESULT WrapVoice(HRESULT result, New* created, New** out) {
  *out = nullptr;
  if (FAILED(result)) {
    return result;
  }
  Old* old = reinterpret_cast<Old*>(created);
  Adapter* adapter = new (std::nothrow) Adapter(old);
  if (adapter == nullptr) {
    old->DestroyVoice();
    return E_OUTOFMEMORY;
  }
  RememberVoice(adapter, reinterpret_cast<IXAudio2Voice*>(old));
  *out = adapter;
  return S_OK;
}

class Engine27 final : public IXAudio2 {
 public:
  explicit Engine27(IXAudio27* inner) : inner_(inner) {}
  Engine27(const Engine27&) = delete;
  Engine27& operator=(const Engine27&) = delete;

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** object) override {
    if (object == nullptr) {
      return E_POINTER;
    }
    if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, IID_IXAudio2)) {
      *object = static_cast<IXAudio2*>(this);
      AddRef();
      return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++references_; }
  ULONG STDMETHODCALLTYPE Release() override {
    const ULONG left = --references_;
    if (left == 0) {
      inner_->Release();
      delete this;
    }
    return left;
  }

  HRESULT STDMETHODCALLTYPE RegisterForCallbacks(IXAudio2EngineCallback* callback) override {
    return inner_->RegisterForCallbacks(callback);
  }
  void STDMETHODCALLTYPE UnregisterForCallbacks(IXAudio2EngineCallback* callback) override {
    inner_->UnregisterForCallbacks(callback);
  }
  HRESULT STDMETHODCALLTYPE CreateSourceVoice(IXAudio2SourceVoice** voice,
                                              const WAVEFORMATEX* format, UINT32 flags,
                                              float maxFrequencyRatio,
                                              IXAudio2VoiceCallback* callback,
                                              const XAUDIO2_VOICE_SENDS* sends,
                                              const XAUDIO2_EFFECT_CHAIN* effects) override {
    UnwrappedSends unwrapped;
    if (!unwrapped.Set(sends)) {
      *voice = nullptr;
      return E_INVALIDARG;
    }
    IXAudio2SourceVoice* created = nullptr;
    const HRESULT result = inner_->CreateSourceVoice(&created, format, flags, maxFrequencyRatio,
                                                     callback, unwrapped.Get(), effects);
    return WrapVoice<SourceVoice27, IXAudio27SourceVoice>(result, created, voice);
  }
  HRESULT STDMETHODCALLTYPE CreateSubmixVoice(IXAudio2SubmixVoice** voice, UINT32 channels,
                                              UINT32 sampleRate, UINT32 flags,
                                              UINT32 processingStage,
                                              const XAUDIO2_VOICE_SENDS* sends,
                                              const XAUDIO2_EFFECT_CHAIN* effects) override {
    UnwrappedSends unwrapped;
    if (!unwrapped.Set(sends)) {
      *voice = nullptr;
      return E_INVALIDARG;
    }
    IXAudio2SubmixVoice* created = nullptr;
    const HRESULT result = inner_->CreateSubmixVoice(&created, channels, sampleRate, flags,
                                                     processingStage, unwrapped.Get(), effects);
    return WrapVoice<SubmixVoice27, IXAudio27SubmixVoice>(result, created, voice);
  }
  // 2.7 chooses devices by index, not by identifier: only the default device
  // (no identifier) can be asked for.
  HRESULT STDMETHODCALLTYPE CreateMasteringVoice(IXAudio2MasteringVoice** voice, UINT32 channels,
                                                 UINT32 sampleRate, UINT32 flags,
                                                 LPCWSTR deviceId,
                                                 const XAUDIO2_EFFECT_CHAIN* effects,
                                                 AUDIO_STREAM_CATEGORY) override {
    if (deviceId != nullptr) {
      *voice = nullptr;
      return E_INVALIDARG;
    }
    IXAudio2MasteringVoice* created = nullptr;
    const HRESULT result =
        inner_->CreateMasteringVoice(&created, channels, sampleRate, flags, 0, effects);
    return WrapVoice<MasteringVoice27, IXAudio27MasteringVoice>(result, created, voice);
  }
  HRESULT STDMETHODCALLTYPE StartEngine() override { return inner_->StartEngine(); }
  void STDMETHODCALLTYPE StopEngine() override { inner_->StopEngine(); }
  HRESULT STDMETHODCALLTYPE CommitChanges(UINT32 operationSet) override {
    return inner_->CommitChanges(operationSet);
  }
  void STDMETHODCALLTYPE GetPerformanceData(XAUDIO2_PERFORMANCE_DATA* data) override {
    inner_->GetPerformanceData(data);
  }
  void STDMETHODCALLTYPE SetDebugConfiguration(const XAUDIO2_DEBUG_CONFIGURATION* configuration,
                                               void* reserved) override {
    inner_->SetDebugConfiguration(configuration, reserved);
  }

 private:
  ~Engine27() = default;

  IXAudio27* inner_;
  std::atomic<ULONG> references_{1};
};

// ---------------------------------------------------------------------------

using XAudio2CreateProc = HRESULT(WINAPI*)(IXAudio2**, UINT32, XAUDIO2_PROCESSOR);

// XAudio2Create of xaudio2_9.dll, or null where the system has no 2.9. The
// DLL is looked up in the system directory only, never beside the program or
// in the working directory, and stays loaded for the life of the process
// (the engine's code lives in it).
XAudio2CreateProc FindXAudio29() {
  HMODULE library = LoadLibraryExW(L"xaudio2_9.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
  if (library == nullptr) {
    return nullptr;
  }
  FARPROC proc = GetProcAddress(library, "XAudio2Create");
  if (proc == nullptr) {
    FreeLibrary(library);
    return nullptr;
  }
  // Through the generic function type, which is how GetProcAddress results
  // are meant to be converted.
  return reinterpret_cast<XAudio2CreateProc>(reinterpret_cast<void (*)()>(proc));
}

HRESULT CreateXAudio27Engine(IXAudio2** engine) {
  IXAudio27* created = nullptr;
  HRESULT result = CoCreateInstance(CLSID_XAudio27, nullptr, CLSCTX_INPROC_SERVER, IID_IXAudio27,
                                    reinterpret_cast<void**>(&created));
  if (FAILED(result)) {
    return result;
  }
  result = created->Initialize(0, XAUDIO2_DEFAULT_PROCESSOR);
  if (FAILED(result)) {
    created->Release();
    return result;
  }
  Engine27* adapter = new (std::nothrow) Engine27(created);
  if (adapter == nullptr) {
    created->Release();
    return E_OUTOFMEMORY;
  }
  *engine = adapter;
  return S_OK;
}

}  // namespace

HRESULT CreateXAudio2Engine(IXAudio2** engine) {
  *engine = nullptr;
  if (XAudio2CreateProc create = FindXAudio29()) {
    IXAudio2* created = nullptr;
    const HRESULT result = create(&created, 0, XAUDIO2_DEFAULT_PROCESSOR);
    if (FAILED(result)) {
      return result;
    }
    *engine = created;
    return S_OK;
  }
  return CreateXAudio27Engine(engine);
}
