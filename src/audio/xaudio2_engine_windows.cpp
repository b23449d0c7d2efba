// The engine on Windows: XAudio2 2.9 where the system has it, else 2.7.
//
// XAudio2 2.7 (the DirectX redistributable, created through COM) is not part
// of a fresh Windows 10 or 11, while 2.9 (xaudio2_9.dll) is. 2.9 has no
// import library and Windows before 10 lacks it, so it is loaded at run time.
// The 2.7 objects differ from the 2.9 interfaces in a few methods, so they
// are wrapped in small adapters that present them as 2.9 objects; the audio
// thread then sees one interface whichever engine runs. The adapters carry
// out what the audio thread asks of them (AudioThreadProc: a mastering voice
// on the default device, one source voice sending to it, Start,
// SubmitSourceBuffer, GetState, and the engine's Release); every other method
// answers E_NOTIMPL or does nothing.
#include <windows.h>
#include <objbase.h>
#include <mmdeviceapi.h>
// Defines (rather than declares) the GUIDs of <xaudio2.h>, which are in no
// import library.
#include <initguid.h>
#include <xaudio2.h>

#include "xaudio27.h"
#include "xaudio27_engine.h"
#include "xaudio2_engine.h"

#include <atomic>
#include <new>

namespace {

// ---------------------------------------------------------------------------
// XAudio2 2.7 presented through the 2.9 interfaces.

// The voice methods the audio thread does not call. Interface is the 2.9
// voice interface presented.
template <class Interface>
class UnusedVoiceMethods : public Interface {
 public:
  void STDMETHODCALLTYPE GetVoiceDetails(XAUDIO2_VOICE_DETAILS* details) override { *details = {}; }
  HRESULT STDMETHODCALLTYPE SetOutputVoices(const XAUDIO2_VOICE_SENDS*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE SetEffectChain(const XAUDIO2_EFFECT_CHAIN*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE EnableEffect(UINT32, UINT32) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE DisableEffect(UINT32, UINT32) override { return E_NOTIMPL; }
  void STDMETHODCALLTYPE GetEffectState(UINT32, BOOL* enabled) override { *enabled = FALSE; }
  HRESULT STDMETHODCALLTYPE SetEffectParameters(UINT32, const void*, UINT32, UINT32) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE GetEffectParameters(UINT32, void*, UINT32) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE SetFilterParameters(const XAUDIO2_FILTER_PARAMETERS*, UINT32) override {
    return E_NOTIMPL;
  }
  void STDMETHODCALLTYPE GetFilterParameters(XAUDIO2_FILTER_PARAMETERS*) override {}
  HRESULT STDMETHODCALLTYPE SetOutputFilterParameters(IXAudio2Voice*, const XAUDIO2_FILTER_PARAMETERS*,
                                                      UINT32) override {
    return E_NOTIMPL;
  }
  void STDMETHODCALLTYPE GetOutputFilterParameters(IXAudio2Voice*, XAUDIO2_FILTER_PARAMETERS*) override {}
  HRESULT STDMETHODCALLTYPE SetVolume(float, UINT32) override { return E_NOTIMPL; }
  void STDMETHODCALLTYPE GetVolume(float* volume) override { *volume = 1.0f; }
  HRESULT STDMETHODCALLTYPE SetChannelVolumes(UINT32, const float*, UINT32) override { return E_NOTIMPL; }
  void STDMETHODCALLTYPE GetChannelVolumes(UINT32, float*) override {}
  HRESULT STDMETHODCALLTYPE SetOutputMatrix(IXAudio2Voice*, UINT32, UINT32, const float*, UINT32) override {
    return E_NOTIMPL;
  }
  void STDMETHODCALLTYPE GetOutputMatrix(IXAudio2Voice*, UINT32, UINT32, float*) override {}

 protected:
  UnusedVoiceMethods() = default;
  virtual ~UnusedVoiceMethods() = default;
};

class SourceVoice27 final : public UnusedVoiceMethods<IXAudio2SourceVoice> {
 public:
  explicit SourceVoice27(xaudio27::SourceVoice* inner) : inner_(inner) {}

  HRESULT STDMETHODCALLTYPE Start(UINT32 flags, UINT32 operationSet) override {
    return inner_->Start(flags, operationSet);
  }
  HRESULT STDMETHODCALLTYPE SubmitSourceBuffer(const XAUDIO2_BUFFER* buffer,
                                               const XAUDIO2_BUFFER_WMA* wma) override {
    return inner_->SubmitSourceBuffer(buffer, wma);
  }
  // 2.7 knows no flags here: it always reports SamplesPlayed as well, which
  // is more than XAUDIO2_VOICE_NOSAMPLESPLAYED asks for.
  void STDMETHODCALLTYPE GetState(XAUDIO2_VOICE_STATE* state, UINT32) override { inner_->GetState(state); }
  void STDMETHODCALLTYPE DestroyVoice() override {
    inner_->DestroyVoice();
    delete this;
  }

  HRESULT STDMETHODCALLTYPE Stop(UINT32, UINT32) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE FlushSourceBuffers() override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE Discontinuity() override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE ExitLoop(UINT32) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE SetFrequencyRatio(float, UINT32) override { return E_NOTIMPL; }
  void STDMETHODCALLTYPE GetFrequencyRatio(float* ratio) override { *ratio = 1.0f; }
  HRESULT STDMETHODCALLTYPE SetSourceSampleRate(UINT32) override { return E_NOTIMPL; }

 private:
  xaudio27::SourceVoice* inner_;
};

class MasteringVoice27 final : public UnusedVoiceMethods<IXAudio2MasteringVoice> {
 public:
  explicit MasteringVoice27(xaudio27::MasteringVoice* inner) : inner_(inner) {}

  void STDMETHODCALLTYPE DestroyVoice() override {
    inner_->DestroyVoice();
    delete this;
  }
  // 2.7 has no channel mask to report: 0 means the layout is unknown.
  void STDMETHODCALLTYPE GetChannelMask(DWORD* mask) override { *mask = 0; }

 private:
  xaudio27::MasteringVoice* inner_;
};

// Hands out an adapter for the 2.7 voice a Create*Voice call made; on
// failure the 2.7 voice is destroyed again.
template <class Adapter, class Old, class New>
HRESULT WrapVoice(HRESULT result, Old* created, New** out) {
  *out = nullptr;
  if (FAILED(result)) {
    return result;
  }
  Adapter* adapter = new (std::nothrow) Adapter(created);
  if (adapter == nullptr) {
    created->DestroyVoice();
    return E_OUTOFMEMORY;
  }
  *out = adapter;
  return S_OK;
}

class Engine27 final : public IXAudio2 {
 public:
  explicit Engine27(xaudio27::Engine* inner) : inner_(inner) {}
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

  // Source voices send to the mastering voice (no send list): the only
  // routing the audio thread uses.
  HRESULT STDMETHODCALLTYPE CreateSourceVoice(IXAudio2SourceVoice** voice, const WAVEFORMATEX* format,
                                              UINT32 flags, float maxFrequencyRatio,
                                              IXAudio2VoiceCallback* callback,
                                              const XAUDIO2_VOICE_SENDS* sends,
                                              const XAUDIO2_EFFECT_CHAIN* effects) override {
    if (sends != nullptr) {
      *voice = nullptr;
      return E_NOTIMPL;
    }
    xaudio27::SourceVoice* created = nullptr;
    const HRESULT result =
        inner_->CreateSourceVoice(&created, format, flags, maxFrequencyRatio, callback, nullptr, effects);
    return WrapVoice<SourceVoice27>(result, created, voice);
  }
  // 2.7 chooses devices by index, not by identifier: only the default device
  // (no identifier) can be asked for.
  HRESULT STDMETHODCALLTYPE CreateMasteringVoice(IXAudio2MasteringVoice** voice, UINT32 channels,
                                                 UINT32 sampleRate, UINT32 flags, LPCWSTR deviceId,
                                                 const XAUDIO2_EFFECT_CHAIN* effects,
                                                 AUDIO_STREAM_CATEGORY) override {
    if (deviceId != nullptr) {
      *voice = nullptr;
      return E_INVALIDARG;
    }
    xaudio27::MasteringVoice* created = nullptr;
    const HRESULT result = inner_->CreateMasteringVoice(&created, channels, sampleRate, flags, 0, effects);
    return WrapVoice<MasteringVoice27>(result, created, voice);
  }

  HRESULT STDMETHODCALLTYPE RegisterForCallbacks(IXAudio2EngineCallback*) override { return E_NOTIMPL; }
  void STDMETHODCALLTYPE UnregisterForCallbacks(IXAudio2EngineCallback*) override {}
  HRESULT STDMETHODCALLTYPE CreateSubmixVoice(IXAudio2SubmixVoice** voice, UINT32, UINT32, UINT32, UINT32,
                                              const XAUDIO2_VOICE_SENDS*, const XAUDIO2_EFFECT_CHAIN*) override {
    *voice = nullptr;
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE StartEngine() override { return E_NOTIMPL; }
  void STDMETHODCALLTYPE StopEngine() override {}
  HRESULT STDMETHODCALLTYPE CommitChanges(UINT32) override { return E_NOTIMPL; }
  void STDMETHODCALLTYPE GetPerformanceData(XAUDIO2_PERFORMANCE_DATA* data) override { *data = {}; }
  void STDMETHODCALLTYPE SetDebugConfiguration(const XAUDIO2_DEBUG_CONFIGURATION*, void*) override {}

 private:
  ~Engine27() = default;

  xaudio27::Engine* inner_;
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

// The 2.7 engine behind its adapter.
HRESULT CreateAdaptedXAudio27Engine(IXAudio2** engine) {
  xaudio27::Engine* created = nullptr;
  const HRESULT result = CreateXAudio27Engine(xaudio27::kClassId, xaudio27::kEngineId, &created);
  if (FAILED(result)) {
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
  return CreateAdaptedXAudio27Engine(engine);
}
