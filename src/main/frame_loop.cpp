// The frame loop: drains the message queue, and whenever it is empty checks
// the space bar, advances the frame clock, uploads the frame's constants and
// draws one frame. Pacing comes from DrawFrame's Present with sync interval 1.
#include <windows.h>
#include <d3d11.h>

#include <cstdint>
#include <cstdlib>

#include "app.h"
#include "frame_clock.h"

float g_ElapsedMs = 0.0f;

namespace {

// The previous frame's timeGetTime reading; taken on the first entry only.
uint32_t lastFrameMs = 0;
bool lastFrameMsTaken = false;

}  // namespace

int32_t RunFrameLoop() {
  MSG message = {};
  if (!lastFrameMsTaken) {
    lastFrameMs = timeGetTime();
    lastFrameMsTaken = true;
  }

  while (message.message != WM_QUIT) {
    if (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) {
      TranslateMessage(&message);
      DispatchMessageA(&message);
      continue;
    }

    // Either bit counts: held down now, or pressed since the last query. No
    // release step runs on this path.
    if (GetAsyncKeyState(VK_SPACE) != 0) {
      std::exit(-1);
    }

    const uint32_t now = timeGetTime();
    const FrameConstants constants = AdvanceFrameClock(now, g_StartTimeMs, g_ScreenWidth,
                                                       g_ScreenHeight, &lastFrameMs, &g_ElapsedMs);
    g_d3dDeviceContext->UpdateSubresource(g_d3dFrameConstantBuffer, 0, nullptr, &constants, 4, 4);

    UpdateTransforms();
    DrawFrame();
  }

  return static_cast<int32_t>(message.wParam);
}
