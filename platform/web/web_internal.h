// Internal state shared by the files of the web backend.
#ifndef BRIMORA_PLATFORM_WEB_INTERNAL_H
#define BRIMORA_PLATFORM_WEB_INTERNAL_H

#include <windows.h>

#include <cstdint>
#include <string>

#include "user32_shared.h"
#include "web_windowing.h"

namespace brimora::web {

// --- windows (window.cpp) ------------------------------------------------------
// The page's number for the window (its frame and canvas), and the CSS
// selector of its canvas.
int WindowNumberOf(const brimora::user32::WindowRecord& window);
std::string WindowSelector(int windowNumber);

// --- input (input.cpp) -----------------------------------------------------------
// Listens to the page's keyboard once (main thread).
void EnsureInput();
// Listens to the mouse over the window's canvas (main thread).
void ListenToCanvas(int windowNumber);
// The native-window hooks' PumpEvents and ShiftHeld.
void PumpEvents();
bool ShiftHeld();

}  // namespace brimora::web

// Hooks that the page (tests, embedding pages) calls through Module._Name.
extern "C" {
// The window with this number (BrimoraWebWindowNumber) is asked to close, as
// by its close button: a WM_CLOSE is posted to it.
void BrimoraWebPostClose(int windowNumber);
// BrimoraWebSetClockForTest is platform/kernel32's (system_web.cpp).
// Frames presented so far (swap chain Presents), and the time from the
// prompt's answer to the end of the first one (-1 before); see run_stats.h.
uint32_t BrimoraWebFramesPresented(void);
int32_t BrimoraWebFirstFramePresentedMs(void);
}

#endif
