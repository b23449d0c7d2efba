// The XAudio2 2.7 interfaces (DirectX redistributable, June 2010), as far as
// the program's fallback engine uses them. Windows only.
//
// A 2.7 engine is a COM object made by CoCreateInstance; its voices are plain
// interfaces without IUnknown. Their methods are called through the objects'
// virtual tables, so each interface lists its methods in the order 2.7 lays
// them out. The methods the program never calls are placeholders that only
// hold their slot; the ones it calls carry their 2.7 signatures. Types shared
// with later versions (WAVEFORMATEX, XAUDIO2_BUFFER, XAUDIO2_VOICE_STATE,
// XAUDIO2_EFFECT_CHAIN, XAUDIO2_VOICE_SENDS, XAUDIO2_PROCESSOR) come from the
// system's <xaudio2.h>.
#ifndef BRIMORA_AUDIO_XAUDIO27_H
#define BRIMORA_AUDIO_XAUDIO27_H

#include <windows.h>
#include <objbase.h>
#include <xaudio2.h>

namespace xaudio27 {

// The 2.7 engine's class and interface identifiers.
constexpr GUID kClassId = {0x5a508685, 0xa254, 0x4fba, {0x9b, 0x82, 0x9a, 0x24, 0xb0, 0x03, 0x06, 0xaf}};
constexpr GUID kEngineId = {0x8bcf1f58, 0x9fe7, 0x4583, {0x8a, 0xc6, 0xe2, 0xad, 0xc4, 0x65, 0xc8, 0xbb}};

// The voice methods common to every 2.7 voice, in table order.
class Voice {
 public:
  virtual void STDMETHODCALLTYPE GetVoiceDetails() = 0;  // placeholder
  virtual void STDMETHODCALLTYPE SetOutputVoices() = 0;  // placeholder
  virtual void STDMETHODCALLTYPE SetEffectChain() = 0;   // placeholder
  virtual void STDMETHODCALLTYPE EnableEffect() = 0;     // placeholder
  virtual void STDMETHODCALLTYPE DisableEffect() = 0;    // placeholder
  virtual void STDMETHODCALLTYPE GetEffectState() = 0;   // placeholder
  virtual void STDMETHODCALLTYPE SetEffectParameters() = 0;        // placeholder
  virtual void STDMETHODCALLTYPE GetEffectParameters() = 0;        // placeholder
  virtual void STDMETHODCALLTYPE SetFilterParameters() = 0;        // placeholder
  virtual void STDMETHODCALLTYPE GetFilterParameters() = 0;        // placeholder
  virtual void STDMETHODCALLTYPE SetOutputFilterParameters() = 0;  // placeholder
  virtual void STDMETHODCALLTYPE GetOutputFilterParameters() = 0;  // placeholder
  virtual void STDMETHODCALLTYPE SetVolume() = 0;          // placeholder
  virtual void STDMETHODCALLTYPE GetVolume() = 0;          // placeholder
  virtual void STDMETHODCALLTYPE SetChannelVolumes() = 0;  // placeholder
  virtual void STDMETHODCALLTYPE GetChannelVolumes() = 0;  // placeholder
  virtual void STDMETHODCALLTYPE SetOutputMatrix() = 0;    // placeholder
  virtual void STDMETHODCALLTYPE GetOutputMatrix() = 0;    // placeholder
  virtual void STDMETHODCALLTYPE DestroyVoice() = 0;

 protected:
  ~Voice() = default;  // voices end through DestroyVoice
};

// A 2.7 source voice. Its GetState has no flags argument.
class SourceVoice : public Voice {
 public:
  virtual HRESULT STDMETHODCALLTYPE Start(UINT32 flags, UINT32 operationSet) = 0;
  virtual void STDMETHODCALLTYPE Stop() = 0;  // placeholder
  virtual HRESULT STDMETHODCALLTYPE SubmitSourceBuffer(const XAUDIO2_BUFFER* buffer,
                                                       const XAUDIO2_BUFFER_WMA* bufferWma) = 0;
  virtual void STDMETHODCALLTYPE FlushSourceBuffers() = 0;  // placeholder
  virtual void STDMETHODCALLTYPE Discontinuity() = 0;       // placeholder
  virtual void STDMETHODCALLTYPE ExitLoop() = 0;            // placeholder
  virtual void STDMETHODCALLTYPE GetState(XAUDIO2_VOICE_STATE* state) = 0;

 protected:
  ~SourceVoice() = default;
};

// A 2.7 mastering voice adds nothing to the common methods.
class MasteringVoice : public Voice {
 protected:
  ~MasteringVoice() = default;
};

// The 2.7 engine. Unlike later versions it is initialised after creation,
// and it chooses the mastering voice's device by index (0: the default).
class Engine : public IUnknown {
 public:
  virtual void STDMETHODCALLTYPE GetDeviceCount() = 0;    // placeholder
  virtual void STDMETHODCALLTYPE GetDeviceDetails() = 0;  // placeholder
  virtual HRESULT STDMETHODCALLTYPE Initialize(UINT32 flags, XAUDIO2_PROCESSOR processor) = 0;
  virtual void STDMETHODCALLTYPE RegisterForCallbacks() = 0;    // placeholder
  virtual void STDMETHODCALLTYPE UnregisterForCallbacks() = 0;  // placeholder
  virtual HRESULT STDMETHODCALLTYPE CreateSourceVoice(SourceVoice** voice, const WAVEFORMATEX* format,
                                                      UINT32 flags, float maxFrequencyRatio,
                                                      IXAudio2VoiceCallback* callback,
                                                      const XAUDIO2_VOICE_SENDS* sends,
                                                      const XAUDIO2_EFFECT_CHAIN* effects) = 0;
  virtual void STDMETHODCALLTYPE CreateSubmixVoice() = 0;  // placeholder
  virtual HRESULT STDMETHODCALLTYPE CreateMasteringVoice(MasteringVoice** voice, UINT32 channels,
                                                         UINT32 sampleRate, UINT32 flags,
                                                         UINT32 deviceIndex,
                                                         const XAUDIO2_EFFECT_CHAIN* effects) = 0;
  // StartEngine, StopEngine, CommitChanges, GetPerformanceData and
  // SetDebugConfiguration follow; the program calls none of them.

 protected:
  ~Engine() = default;
};

}  // namespace xaudio27

#endif
