// The entry point: the resolution prompt, the start-up steps in their fixed
// order with their failure messages, the frame loop and the orderly shutdown.
#include <windows.h>

#include <cstdint>

#include "app.h"
#include "audio_thread.h"

int32_t g_ScreenWidth = 0;
int32_t g_ScreenHeight = 0;
uint32_t g_StartTimeMs = 0;

namespace {

// A failed start-up step: one "Error" box with the step's text. The caller
// then returns -1 at once; nothing created so far is released.
int ReportStartUpFailure(const char* text) {
  MessageBoxA(nullptr, text, "Error", MB_OK);
  return -1;
}

}  // namespace

int WINAPI WinMain(HINSTANCE hInstance, HINSTANCE /*hPrevInstance*/, LPSTR /*lpCmdLine*/,
                   int nShowCmd) {
  if (MessageBoxA(nullptr, "1280x720=Yes\n1920x1080=No", "Guru Meditation", MB_YESNO) == IDYES) {
    g_ScreenWidth = 1280;
    g_ScreenHeight = 720;
  } else {
    g_ScreenWidth = 1920;
    g_ScreenHeight = 1080;
  }

  g_StartTimeMs = timeGetTime();

  // The math helpers rely on SSE and SSE2; SSE2 is asked only when SSE is there.
  if (!IsProcessorFeaturePresent(PF_XMMI_INSTRUCTIONS_AVAILABLE) ||
      !IsProcessorFeaturePresent(PF_XMMI64_INSTRUCTIONS_AVAILABLE)) {
    return ReportStartUpFailure("Failed to verify DirectX Math library support.");
  }

  if (CreateAppWindow(hInstance, nShowCmd) != 0) {
    return ReportStartUpFailure("Failed to create applicaiton window.");
  }

  if (SetUpDevice() != 0) {
    return ReportStartUpFailure("Failed to create DirectX device and swap chain.");
  }

  if (!LoadSceneContent()) {
    return ReportStartUpFailure("Failed to load content.");
  }

  // The audio thread runs on its own until the process ends: its handle is
  // neither kept nor checked, and a thread that cannot start means no sound.
  DWORD audioThreadId = 0;
  CreateThread(nullptr, 0, AudioThreadProc, nullptr, 0, &audioThreadId);

  const int32_t result = RunFrameLoop();

  ReleaseSceneContent();
  ReleaseDevice();

  return result;
}
