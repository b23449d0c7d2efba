// The engine created through COM: the XAudio2 2.7 class, then Initialize.
#include "xaudio2_engine.h"

#include "xaudio27_engine.h"

HRESULT CreateXAudio2Engine(IXAudio2** engine) { return CreateXAudio27Engine(CLSID_XAudio2, IID_IXAudio2, engine); }
