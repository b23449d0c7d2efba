// Creation of the XAudio2 engine for the audio thread.
//
// Which XAudio2 the program talks to depends on the system, so creating the
// engine is the one step the audio thread does not spell out itself:
//   - on Windows the engine is XAudio2 2.9 from xaudio2_9.dll (part of
//     Windows 10 and later); where that DLL is missing, the 2.7 engine of the
//     DirectX redistributable is created through COM and presented through
//     the same interface;
//   - elsewhere the 2.7 engine is created through COM (CoCreateInstance of
//     CLSID_XAudio2) and initialised.
// The build picks the matching source file.
#ifndef BRIMORA_AUDIO_XAUDIO2_ENGINE_H
#define BRIMORA_AUDIO_XAUDIO2_ENGINE_H

#include <windows.h>
#include <objbase.h>
#include <xaudio2.h>

// Creates and initialises the engine: flags 0, the default processor.
// On success returns S_OK and stores an engine holding one reference in
// *engine. On failure returns the failing call's HRESULT (negative), leaves
// *engine null and holds nothing. COM must be initialised on the calling
// thread. The engine's CreateMasteringVoice is called with the default
// device (argument 0) on every system.
HRESULT CreateXAudio2Engine(IXAudio2** engine);

#endif
