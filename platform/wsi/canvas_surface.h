// The window system for the WebGL2 drawing backend (platform/webgl): the
// canvas a window's context draws on. Defined by the room's browser part
// (web_canvases.cpp). Included by platform/webgl only.
#ifndef BRIMORA_PLATFORM_WSI_CANVAS_SURFACE_H
#define BRIMORA_PLATFORM_WSI_CANVAS_SURFACE_H

#include "window_system.h"

namespace brimora::wsi {

// The CSS selector of the window's canvas (such as "#canvas"), for
// emscripten_webgl_create_context, or null for a null handle. The canvas'
// width and height are the client size; CSS scales it on the page. The
// string lives as long as the process.
const char* CanvasSelector(NativeHandle window);

}  // namespace brimora::wsi

#endif
