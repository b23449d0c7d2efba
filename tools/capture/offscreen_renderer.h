// Draws the demo's frames into a picture in memory instead of a window, with
// the program's own scene content (LoadSceneContent), camera update
// (UpdateTransforms) and frame drawing (DrawFrame), through the Direct3D 11
// interfaces: on Windows the system's, on Linux the platform layer's.
#ifndef BRIMORA_TOOLS_CAPTURE_OFFSCREEN_RENDERER_H
#define BRIMORA_TOOLS_CAPTURE_OFFSCREEN_RENDERER_H

#include <cstdint>
#include <string>

#include "frame_clock.h"

// Sets up the device, the scene content and an offscreen target of the given
// size. False with a reason in *error when the graphics cannot be set up.
bool StartOffscreenRenderer(int32_t width, int32_t height, std::string* error);

// Draws one frame with these constants and reads it back into rgba: width x
// height pixels of 8-bit red, green, blue, alpha, top row first, no padding.
bool RenderOffscreenFrame(const FrameConstants& constants, unsigned char* rgba, std::string* error);

// Releases everything StartOffscreenRenderer created. Safe after a failed start.
void StopOffscreenRenderer();

#endif
