// What the browser's user32 backend offers beside the Windows functions it
// implements (platform/include): to the program's entry (registering the
// native windows) and to the window-system room (platform/wsi: the canvas
// behind an HWND). Nothing of the drawing side includes it.
#ifndef BRIMORA_PLATFORM_WEB_WINDOWING_H
#define BRIMORA_PLATFORM_WEB_WINDOWING_H

#include <windows.h>

namespace brimora::web {

// Registers this backend's native windows (canvases) and input with the
// shared window manager (user32::RegisterNativeWindowHooks, platform/user32).
// Called at start-up, before the first window; calls after the first change
// nothing.
void RegisterNativeWindows();

// The CSS selector of the canvas CreateWindowExA made for hWnd (such as
// "#canvas"), or null when hWnd is not a live window. The canvas' width and
// height are the client size; CSS scales it on the page. The string lives as
// long as the process.
const char* CanvasSelectorOf(HWND hWnd);

}  // namespace brimora::web

#endif
