#include "audio_thread.h"

#include <objbase.h>
#include <windows.h>
#include <xaudio2.h>

#include "player.h"
#include "xaudio2_engine.h"

namespace {

const UINT32 kQueuedBufferLimit = 3;
const WORD kFrameBytes = 4;  // a left and a right 16-bit sample
// Each buffer has room for two blocks (3840 bytes); a submission names the
// first block's bytes only.
const size_t kOutputBufferSamples = 2 * kBlockSamples;

// Shows the set-up failure on this thread only, releases the engine if there
// is one and leaves COM. The main thread keeps drawing.
int32_t FailAudioSetUp(const char* text, IXAudio2* engine) {
  MessageBoxA(nullptr, text, "Error", MB_OK);
  if (engine) {
    engine->Release();
  }
  CoUninitialize();
  return 0;
}

}  // namespace

DWORD WINAPI AudioThreadProc(LPVOID /*parameter*/) {
  RunAudioStream();
  return 0;
}

int32_t RunAudioStream() {
  CoInitializeEx(nullptr, COINIT_MULTITHREADED);

  // Creation and initialisation; a failed Initialize has released the engine.
  IXAudio2* engine = nullptr;
  if (FAILED(CreateXAudio2Engine(&engine))) {
    return FailAudioSetUp("Failed to init XAudio2 engine", nullptr);
  }

  IXAudio2MasteringVoice* masteringVoice = nullptr;
  if (FAILED(engine->CreateMasteringVoice(&masteringVoice, XAUDIO2_DEFAULT_CHANNELS,
                                          XAUDIO2_DEFAULT_SAMPLERATE, 0, 0, nullptr))) {
    return FailAudioSetUp("Failed creating mastering voice", engine);
  }

  WAVEFORMATEX format = {};
  format.wFormatTag = WAVE_FORMAT_PCM;
  format.nChannels = 2;
  format.nSamplesPerSec = kOutputRate;
  format.nAvgBytesPerSec = kOutputRate * kFrameBytes;
  format.nBlockAlign = kFrameBytes;
  format.wBitsPerSample = 16;
  format.cbSize = 0;

  IXAudio2SourceVoice* sourceVoice = nullptr;
  if (FAILED(engine->CreateSourceVoice(&sourceVoice, &format, 0, XAUDIO2_DEFAULT_FREQ_RATIO,
                                       nullptr, nullptr, nullptr))) {
    return FailAudioSetUp("Xaudio2: CreateSourceVoice", engine);
  }

  // Only now that every XAudio2 object exists is the module loaded.
  LoadModule();
  StartPlayer();

  // Three output buffers, allocated once and never freed; each descriptor is
  // filled once and reused for every submission of its buffer.
  int16_t* outputBuffers[kQueuedBufferLimit];
  XAUDIO2_BUFFER descriptors[kQueuedBufferLimit];
  for (UINT32 i = 0; i < kQueuedBufferLimit; ++i) {
    // Zeroed, so that a block the player leaves unwritten plays as silence
    // rather than as whatever the heap held.
    outputBuffers[i] = new int16_t[kOutputBufferSamples]();
    XAUDIO2_BUFFER& descriptor = descriptors[i];
    descriptor.Flags = XAUDIO2_END_OF_STREAM;
    descriptor.AudioBytes = kBlockBytes;
    descriptor.pAudioData = reinterpret_cast<const BYTE*>(outputBuffers[i]);
    descriptor.PlayBegin = 0;
    descriptor.PlayLength = 0;
    descriptor.LoopBegin = 0;
    descriptor.LoopLength = 0;
    descriptor.LoopCount = 0;
    descriptor.pContext = nullptr;
  }

  sourceVoice->Start(0, XAUDIO2_COMMIT_NOW);

  // Buffers are refilled in the order they were submitted, and they finish in
  // that order, so with at most two queued the next one in the cycle is free.
  UINT32 nextBuffer = 0;
  XAUDIO2_VOICE_STATE state = {};
  for (;;) {
    sourceVoice->GetState(&state);
    if (state.BuffersQueued >= kQueuedBufferLimit) {
      Sleep(1);
      continue;
    }
    FillAudioBlock(outputBuffers[nextBuffer]);
    sourceVoice->SubmitSourceBuffer(&descriptors[nextBuffer], nullptr);
    nextBuffer = (nextBuffer + 1) % kQueuedBufferLimit;
  }
}
