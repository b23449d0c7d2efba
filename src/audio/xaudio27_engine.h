// The XAudio2 2.7 engine, created and initialised: the one way both engine
// sources create it (xaudio2_engine.h).
//
// 2.7 is a COM class: CoCreateInstance makes the engine, which is then
// initialised (later versions are made ready by XAudio2Create in one step).
// Elsewhere than on Windows it is the program's only engine and <xaudio2.h>
// declares it as IXAudio2 with CLSID_XAudio2; on Windows, where <xaudio2.h>
// is 2.9's, it is the fall-back, declared by xaudio27.h. Engine is the type
// that declares it there, classId and engineId the identifiers it is made by.
#ifndef BRIMORA_AUDIO_XAUDIO27_ENGINE_H
#define BRIMORA_AUDIO_XAUDIO27_ENGINE_H

#include <windows.h>
#include <objbase.h>
#include <xaudio2.h>

// Flags 0, the default processor. On success returns S_OK and stores an
// engine holding one reference in *engine. On failure returns the failing
// call's HRESULT, leaves *engine null and holds nothing.
template <class Engine>
HRESULT CreateXAudio27Engine(REFCLSID classId, REFIID engineId, Engine** engine) {
  *engine = nullptr;
  Engine* created = nullptr;
  HRESULT result = CoCreateInstance(classId, nullptr, CLSCTX_INPROC_SERVER, engineId,
                                    reinterpret_cast<void**>(&created));
  if (FAILED(result)) {
    return result;
  }
  result = created->Initialize(0, XAUDIO2_DEFAULT_PROCESSOR);
  if (FAILED(result)) {
    created->Release();
    return result;
  }
  *engine = created;
  return S_OK;
}

#endif
