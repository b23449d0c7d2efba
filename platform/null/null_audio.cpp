// COM and XAudio2 of the null backend: an engine and voices that record what
// is asked of them. The source voice keeps a simulated queue: a submission
// adds a buffer, a Sleep lets one finish (see null_win32.cpp); scripted
// BuffersQueued values take precedence.
#include <objbase.h>
#include <windows.h>
#include <xaudio2.h>

#include "null_state.h"

using namespace nullbackend;

namespace {

// Serves class and interface identifiers alike: CLSID and IID are both typedefs of GUID, so
// CoCreateInstance passes its rclsid and its riid through here.
std::string GuidName(REFIID id) {
  if (id == CLSID_XAudio2) return "CLSID_XAudio2";
  if (id == IID_IXAudio2) return "IID_IXAudio2";
  if (id == IID_IUnknown) return "IID_IUnknown";
  return "other GUID";
}

// Adds no methods, since the interface declares none; the Tracked base supplies the label that
// CreateMasteringVoice records. Voices do not derive from IUnknown, so unlike the engine they have
// no AddRef or Release.
class NullMasteringVoice : public IXAudio2MasteringVoice, public Tracked {
 public:
  NullMasteringVoice() : Tracked("MasteringVoice") {}
};

// The queue and the scripted values live in the shared State, not in the voice, so two source
// voices would add to and read the same count.
class NullSourceVoice : public IXAudio2SourceVoice, public Tracked {
 public:
  NullSourceVoice() : Tracked("SourceVoice") {}

  HRESULT STDMETHODCALLTYPE Start(UINT32 Flags, UINT32 OperationSet) override {
    HRESULT hr = S_OK;
    // hr starts as S_OK and is handed to TakeFailure, so the line recorded below carries the same
    // result that the caller gets.
    TakeFailure("Start", &hr);
    Record("Start(" + Label() + ", " + Hex(Flags) + ", " + std::to_string(OperationSet) + ") -> " +
           HResultText(hr));
    return hr;
  }

  HRESULT STDMETHODCALLTYPE SubmitSourceBuffer(const XAUDIO2_BUFFER* b,
                                               const XAUDIO2_BUFFER_WMA* wma) override {
    State& state = S();
    HRESULT hr = S_OK;
    // Only a submission that does not fail joins the queue; a failed one is still numbered, hashed
    // and recorded below.
    if (!TakeFailure("SubmitSourceBuffer", &hr)) ++state.simulatedQueue;
    // Each distinct data pointer is named by the order in which it first came.
    auto known = state.audioData.find(b->pAudioData);
    int dataNumber;
    if (known == state.audioData.end()) {
      // The size is read before the insertion, so numbering starts at 0: pointers A, B, A are
      // recorded as data0, data1, data0.
      dataNumber = static_cast<int>(state.audioData.size());
      state.audioData[b->pAudioData] = dataNumber;
    } else {
      dataNumber = known->second;
    }
    // The hash covers AudioBytes bytes as they are at submission, so a reused buffer keeps its
    // data number while new contents normally change fnv. pAudioData must therefore be readable
    // for that whole length, even when a failure is scripted.
    Record("SubmitSourceBuffer(" + Label() + ", {" + Hex(b->Flags) + ", " +
           std::to_string(b->AudioBytes) + ", data" + std::to_string(dataNumber) +
           " fnv=" + Hex(Fnv1a(b->pAudioData, b->AudioBytes)) +
           Format(", %u, %u, %u, %u, %u, ", b->PlayBegin, b->PlayLength, b->LoopBegin,
                  b->LoopLength, b->LoopCount) +
           PointerText(b->pContext) + "}, " + (wma ? "wma" : "null") + ") -> " + HResultText(hr));
    return hr;
  }

  void STDMETHODCALLTYPE GetState(XAUDIO2_VOICE_STATE* pVoiceState) override {
    State& state = S();
    UINT32 queued = state.simulatedQueue;
    // Each call uses up one scripted value and leaves the simulated count alone. With 3 and 0
    // scripted and two buffers simulated, successive calls report 3, 0, then 2.
    if (!state.buffersQueued.empty()) {
      queued = state.buffersQueued.front();
      state.buffersQueued.pop_front();
    }
    *pVoiceState = XAUDIO2_VOICE_STATE{};
    // The other fields stay zeroed: SamplesPlayed reads 0 and the current buffer context null,
    // whatever was submitted.
    pVoiceState->BuffersQueued = queued;
    Record("GetState(" + Label() + ") -> queued=" + std::to_string(queued));
  }
};

class NullXAudio2 : public ComObject<IXAudio2> {
 public:
  NullXAudio2() : ComObject("XAudio2") {}

  HRESULT STDMETHODCALLTYPE Initialize(UINT32 Flags, XAUDIO2_PROCESSOR processor) override {
    HRESULT hr = S_OK;
    TakeFailure("Initialize", &hr);
    Record("Initialize(" + Label() + ", " + Hex(Flags) + ", " + Hex(processor) + ") -> " +
           HResultText(hr));
    return hr;
  }

  HRESULT STDMETHODCALLTYPE CreateMasteringVoice(IXAudio2MasteringVoice** out, UINT32 InputChannels,
                                                 UINT32 InputSampleRate, UINT32 Flags,
                                                 UINT32 DeviceIndex,
                                                 const XAUDIO2_EFFECT_CHAIN* effects) override {
    HRESULT hr = S_OK;
    *out = nullptr;
    NullMasteringVoice* voice = nullptr;
    // The voice is also held by its concrete type because the interface behind *out has no
    // Label(). On failure both pointers stay null and the recorded line ends at the result.
    if (!TakeFailure("CreateMasteringVoice", &hr)) *out = voice = new NullMasteringVoice();
    Record("CreateMasteringVoice(" + Label() +
           Format(", %u, %u, 0x%x, %u, ", InputChannels, InputSampleRate, Flags, DeviceIndex) +
           (effects ? "effects" : "null") + ") -> " + HResultText(hr) +
           (voice ? " " + voice->Label() : ""));
    return hr;
  }

  HRESULT STDMETHODCALLTYPE CreateSourceVoice(IXAudio2SourceVoice** out, const WAVEFORMATEX* f,
                                              UINT32 Flags, float MaxFrequencyRatio,
                                              IXAudio2VoiceCallback* callback,
                                              const XAUDIO2_VOICE_SENDS* sends,
                                              const XAUDIO2_EFFECT_CHAIN* effects) override {
    HRESULT hr = S_OK;
    *out = nullptr;
    NullSourceVoice* voice = nullptr;
    // Created before recording, so that the line can end with the new voice's label.
    if (!TakeFailure("CreateSourceVoice", &hr)) *out = voice = new NullSourceVoice();
    // The format is read field by field even after a scripted failure, so f must never be null.
    Record("CreateSourceVoice(" + Label() +
           Format(", {%u, %u, %u, %u, %u, %u, %u}, 0x%x, ", f->wFormatTag, f->nChannels,
                  f->nSamplesPerSec, f->nAvgBytesPerSec, f->nBlockAlign, f->wBitsPerSample,
                  f->cbSize, Flags) +
           FloatText(MaxFrequencyRatio) + ", " + (callback ? "callback" : "null") + ", " +
           (sends ? "sends" : "null") + ", " + (effects ? "effects" : "null") + ") -> " +
           HResultText(hr) + (voice ? " " + voice->Label() : ""));
    return hr;
  }
};

}  // namespace

HRESULT WINAPI CoInitializeEx(LPVOID pvReserved, DWORD dwCoInit) {
  HRESULT hr = S_OK;
  TakeFailure("CoInitializeEx", &hr);
  Record("CoInitializeEx(" + PointerText(pvReserved) + ", " + Hex(dwCoInit) + ") -> " +
         HResultText(hr));
  return hr;
}

void WINAPI CoUninitialize(void) { Record("CoUninitialize()"); }

HRESULT WINAPI CoCreateInstance(REFCLSID rclsid, LPUNKNOWN pUnkOuter, DWORD dwClsContext,
                                REFIID riid, LPVOID* ppv) {
  HRESULT hr = S_OK;
  *ppv = nullptr;
  // A scripted failure comes before the argument checks, which then run in the order class,
  // aggregation, interface: an unknown class with an outer object yields REGDB_E_CLASSNOTREG, not
  // CLASS_E_NOAGGREGATION.
  if (!TakeFailure("CoCreateInstance", &hr)) {
    if (rclsid != CLSID_XAudio2) {
      hr = REGDB_E_CLASSNOTREG;
    } else if (pUnkOuter) {
      hr = CLASS_E_NOAGGREGATION;
    } else if (riid != IID_IXAudio2) {
      hr = E_NOINTERFACE;
    } else {
      *ppv = static_cast<IXAudio2*>(new NullXAudio2());
    }
  }
  // *ppv holds an address converted to IXAudio2* before it became void*, so it must be cast back
  // to exactly that type to reach the label.
  Record("CoCreateInstance(" + GuidName(rclsid) + ", " + LabelOf(pUnkOuter) + ", " +
         Hex(dwClsContext) + ", " + GuidName(riid) + ") -> " + HResultText(hr) +
         (*ppv ? " " + LabelOf(static_cast<IXAudio2*>(*ppv)) : ""));
  return hr;
}
