// Brimora platform layer: the XAudio2 2.7 subset the audio thread calls
// (engine, mastering voice, one PCM source voice fed with buffers). The engine
// is created through COM (objbase.h) with CLSID_XAudio2 and IID_IXAudio2.
// Implemented by the audio front (brimora_xaudio2) with its backend, on the
// desktop brimora_platform_sdl_audio (an SDL2 audio device), in the browser
// brimora_platform_web_audio (an AudioWorklet); and by brimora_platform_null.
#ifndef BRIMORA_PLATFORM_XAUDIO2_H
#define BRIMORA_PLATFORM_XAUDIO2_H

#include <objbase.h>
#include <windows.h>

// {5A508685-A254-4FBA-9B82-9A24B00306AF}
inline constexpr CLSID CLSID_XAudio2 = {0x5a508685, 0xa254, 0x4fba,
                                        {0x9b, 0x82, 0x9a, 0x24, 0xb0, 0x03, 0x06, 0xaf}};
// {8BCF1F58-9FE7-4583-8AC6-E2ADC465C8BB}
inline constexpr IID IID_IXAudio2 = {0x8bcf1f58, 0x9fe7, 0x4583,
                                     {0x8a, 0xc6, 0xe2, 0xad, 0xc4, 0x65, 0xc8, 0xbb}};

typedef UINT32 XAUDIO2_PROCESSOR;
#define XAUDIO2_DEFAULT_PROCESSOR 0xffffffffu
#define XAUDIO2_ANY_PROCESSOR 0xffffffffu

#define XAUDIO2_DEFAULT_CHANNELS 0
#define XAUDIO2_DEFAULT_SAMPLERATE 0
#define XAUDIO2_DEFAULT_FREQ_RATIO 2.0f
#define XAUDIO2_MAX_FREQ_RATIO 1024.0f
#define XAUDIO2_COMMIT_NOW 0
#define XAUDIO2_COMMIT_ALL 0
#define XAUDIO2_MAX_QUEUED_BUFFERS 64

// Buffer flags.
#define XAUDIO2_END_OF_STREAM 0x0040

// Result codes.
#define XAUDIO2_E_INVALID_CALL ((HRESULT)0x88960001u)
#define XAUDIO2_E_XMA_DECODER_ERROR ((HRESULT)0x88960002u)
#define XAUDIO2_E_XAPO_CREATION_FAILED ((HRESULT)0x88960003u)
#define XAUDIO2_E_DEVICE_INVALIDATED ((HRESULT)0x88960004u)

struct XAUDIO2_BUFFER {
  UINT32 Flags;
  UINT32 AudioBytes;
  const BYTE* pAudioData;
  UINT32 PlayBegin;
  UINT32 PlayLength;
  UINT32 LoopBegin;
  UINT32 LoopLength;
  UINT32 LoopCount;
  void* pContext;
};

struct XAUDIO2_BUFFER_WMA {
  const UINT32* pDecodedPacketCumulativeBytes;
  UINT32 PacketCount;
};

struct XAUDIO2_VOICE_STATE {
  void* pCurrentBufferContext;
  UINT32 BuffersQueued;  // submitted and not yet finished playing
  UINT64 SamplesPlayed;
};

// Passed as none by the program.
struct XAUDIO2_EFFECT_CHAIN;
struct XAUDIO2_VOICE_SENDS;
class IXAudio2VoiceCallback;

class IXAudio2Voice {
 protected:
  virtual ~IXAudio2Voice() = default;
};

class IXAudio2MasteringVoice : public IXAudio2Voice {};

class IXAudio2SourceVoice : public IXAudio2Voice {
 public:
  // Starts consuming queued buffers.
  virtual HRESULT STDMETHODCALLTYPE Start(UINT32 Flags = 0,
                                          UINT32 OperationSet = XAUDIO2_COMMIT_NOW) = 0;
  // Queues a buffer; buffers play in submission order. The data must stay
  // untouched until the buffer has finished playing.
  virtual HRESULT STDMETHODCALLTYPE SubmitSourceBuffer(
      const XAUDIO2_BUFFER* pBuffer, const XAUDIO2_BUFFER_WMA* pBufferWMA = nullptr) = 0;
  virtual void STDMETHODCALLTYPE GetState(XAUDIO2_VOICE_STATE* pVoiceState) = 0;
};

class IXAudio2 : public IUnknown {
 public:
  virtual HRESULT STDMETHODCALLTYPE Initialize(
      UINT32 Flags = 0, XAUDIO2_PROCESSOR XAudio2Processor = XAUDIO2_DEFAULT_PROCESSOR) = 0;
  // Opens the output device. Fails with a negative HRESULT when there is no
  // audio device to open.
  virtual HRESULT STDMETHODCALLTYPE CreateMasteringVoice(
      IXAudio2MasteringVoice** ppMasteringVoice, UINT32 InputChannels = XAUDIO2_DEFAULT_CHANNELS,
      UINT32 InputSampleRate = XAUDIO2_DEFAULT_SAMPLERATE, UINT32 Flags = 0,
      UINT32 DeviceIndex = 0, const XAUDIO2_EFFECT_CHAIN* pEffectChain = nullptr) = 0;
  // With no send list the voice feeds the mastering voice.
  virtual HRESULT STDMETHODCALLTYPE CreateSourceVoice(
      IXAudio2SourceVoice** ppSourceVoice, const WAVEFORMATEX* pSourceFormat, UINT32 Flags = 0,
      float MaxFrequencyRatio = XAUDIO2_DEFAULT_FREQ_RATIO,
      IXAudio2VoiceCallback* pCallback = nullptr, const XAUDIO2_VOICE_SENDS* pSendList = nullptr,
      const XAUDIO2_EFFECT_CHAIN* pEffectChain = nullptr) = 0;
};

#endif
