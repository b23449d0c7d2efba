// Brimora platform layer: the COM subset of ole32 that the audio thread calls.
// Implemented by the audio front (brimora_xaudio2, part of
// brimora_platform_sdl_audio on the desktop and of brimora_platform_web_audio
// in the browser) and by brimora_platform_null.
#ifndef BRIMORA_PLATFORM_OBJBASE_H
#define BRIMORA_PLATFORM_OBJBASE_H

#include <windows.h>

// CoInitializeEx concurrency models.
#define COINIT_APARTMENTTHREADED 0x2
#define COINIT_MULTITHREADED 0x0

// Class contexts.
#define CLSCTX_INPROC_SERVER 0x1
#define CLSCTX_INPROC_HANDLER 0x2
#define CLSCTX_LOCAL_SERVER 0x4
#define CLSCTX_ALL 0x17

BRIMORA_WINAPI_EXTERN HRESULT WINAPI CoInitializeEx(LPVOID pvReserved, DWORD dwCoInit);
BRIMORA_WINAPI_EXTERN void WINAPI CoUninitialize(void);
// Creates the object of class rclsid and returns its riid interface in *ppv
// (null on failure).
BRIMORA_WINAPI_EXTERN HRESULT WINAPI CoCreateInstance(REFCLSID rclsid, LPUNKNOWN pUnkOuter,
                                                      DWORD dwClsContext, REFIID riid,
                                                      LPVOID* ppv);

#endif
