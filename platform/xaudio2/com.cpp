// The COM subset: per-thread initialisation counts and the one class this
// layer serves, CLSID_XAudio2.
#include <objbase.h>
#include <xaudio2.h>

#include "xaudio2_shared.h"

namespace {

thread_local int t_comInitCount = 0;
// Set by the first successful initialisation on the thread and meaningful only while the count is
// above zero; a later first call overwrites it.
thread_local DWORD t_comModel = 0;

}  // namespace

extern "C" HRESULT WINAPI CoInitializeEx(LPVOID pvReserved, DWORD dwCoInit) {
  if (pvReserved != nullptr) return E_INVALIDARG;
  // Only the apartment bit is compared, so other flags never cause a mismatch;
  // COINIT_MULTITHREADED is 0 and gives model 0.
  DWORD model = dwCoInit & COINIT_APARTMENTTHREADED;
  if (t_comInitCount > 0) {
    if (model != t_comModel) return RPC_E_CHANGED_MODE;  // not counted
    ++t_comInitCount;
    // S_FALSE is still a success: this call was counted and needs its own CoUninitialize.
    return S_FALSE;
  }
  t_comInitCount = 1;
  t_comModel = model;
  return S_OK;
}

extern "C" void WINAPI CoUninitialize(void) {
  if (t_comInitCount > 0) --t_comInitCount;
}

extern "C" HRESULT WINAPI CoCreateInstance(REFCLSID rclsid, LPUNKNOWN pUnkOuter,
                                           DWORD dwClsContext, REFIID riid, LPVOID* ppv) {
  if (ppv == nullptr) return E_POINTER;
  *ppv = nullptr;
  if (t_comInitCount == 0) return CO_E_NOTINITIALIZED;
  if (pUnkOuter != nullptr) return CLASS_E_NOAGGREGATION;
  if ((dwClsContext & CLSCTX_INPROC_SERVER) == 0 || rclsid != CLSID_XAudio2) {
    return REGDB_E_CLASSNOTREG;
  }
  IUnknown* engine = brimora::audio::CreateEngine();
  if (engine == nullptr) return E_OUTOFMEMORY;
  // Success raises the count from 1 to 2 and the Release below returns it to 1. On failure that
  // Release drops the only reference and destroys the engine.
  HRESULT result = engine->QueryInterface(riid, ppv);
  engine->Release();  // the caller's interface now holds the only reference
  return result;
}
