// Brimora web backend: what other parts of the platform layer may ask of it.
//
// The window behind an HWND is a canvas element of the page. The WebGL2
// drawing backend creates its context on that canvas and paces Present with
// the page's animation frames. Both calls are C-linkage; the program runs on
// the browser's main thread, and these are called there.
#ifndef BRIMORA_PLATFORM_WEB_WINDOW_HANDLE_H
#define BRIMORA_PLATFORM_WEB_WINDOW_HANDLE_H

#include <windows.h>

// The CSS selector of the canvas created by CreateWindowExA for hWnd (such as
// "#canvas"), for emscripten_webgl_create_context; null when hWnd is not a
// live window. The canvas' width and height are the client size; CSS scales
// it on the page. The string lives as long as the process.
extern "C" const char* BrimoraWebCanvasForHwnd(HWND hWnd);

// Hands control back to the browser until its next animation frame, so that
// the page (and the frame just drawn) is composited and input is delivered.
// A swap chain's Present calls it after drawing: this is the wait for the
// display of a sync interval of 1. Main thread only.
extern "C" void BrimoraWebWaitForDisplay(void);

#endif
