// The displays of window_system.h in the browser: the one display (the
// screen) and the wait for the display (Present's sync interval 1).
#include <emscripten.h>

#include "window_system.h"

// Returns at the browser's next animation frame, the page composited
// before it (web_library.js).
extern "C" void brimora_web_next_animation_frame(void);

namespace brimora::wsi {

// The screen is always there; nothing to open or close.
bool AcquireDisplays() { return true; }
void ReleaseDisplays() {}
int DisplayCount() { return 1; }

// The screen's size at the page's device pixel ratio 1, refresh rate unknown
// (browsers do not tell it).
std::vector<DisplayMode> DisplayModes(int) {
  int w = EM_ASM_INT({ return (screen && screen.width) ? screen.width : 0; });
  int h = EM_ASM_INT({ return (screen && screen.height) ? screen.height : 0; });
  if (w <= 0 || h <= 0) return {};
  return {{static_cast<UINT>(w), static_cast<UINT>(h), 0}};
}

// Hands control back to the browser until its next animation frame, so that
// the page (and the frame just drawn) is composited and input is delivered.
// Main thread only.
void WaitForDisplay() { brimora_web_next_animation_frame(); }

}  // namespace brimora::wsi
