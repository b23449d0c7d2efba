// The engine created through COM: the XAudio2 2.7 class, then Initialize.
#include "xaudio2_engine.h"

HRESULT CreateXAudio2Engine(IXAudio2** engine) {
  *engine = nullptr;
  IXAudio2* created = nullptr;
  HRESULT result = CoCreateInstance(CLSID_XAudio2, nullptr, CLSCTX_INPROC_SERVER, IID_IXAudio2,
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
