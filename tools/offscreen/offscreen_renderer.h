// Draws the demo's frames into a picture in memory instead of a window: the
// device-level objects come from the program's own descriptions and creation
// steps (CreateDeviceAndSwapChain, CreateBackBufferView,
// CreateDepthBufferAndStates) with a colour texture of this module's own as
// the target, and every frame is the program's (LoadSceneContent,
// UpdateTransforms, DrawFrame), read back through a staging texture. Works
// through the Direct3D 11 interfaces: on Windows the system's, on Linux the
// platform layer's.
#ifndef BRIMORA_TOOLS_OFFSCREEN_OFFSCREEN_RENDERER_H
#define BRIMORA_TOOLS_OFFSCREEN_OFFSCREEN_RENDERER_H

#include <d3d11.h>

#include <cstdint>
#include <string>

#include "frame_clock.h"

// The program's window, never shown: LoadSceneContent takes the aspect of
// its projection from the window's client area. Creates it (hidden, with a
// client area of this size) unless it exists; false with a reason in *error
// when it cannot be created or its client area has another size.
bool PrepareOffscreenWindow(int32_t width, int32_t height, std::string* error);

// Sets up the device, an offscreen target of the given size and the scene
// content. LoadSceneContent takes the projection's aspect from the program's
// window, so the window is created (hidden, with a client area of this size)
// unless it exists already, in which case its client area must have this
// size. False with a reason in *error when the graphics cannot be set up.
bool StartOffscreenRenderer(int32_t width, int32_t height, std::string* error);

// Draws one frame with these constants, as the frame loop does, and reads it
// back into rgba: width x height pixels of 8-bit red, green, blue, alpha, top
// row first, no padding.
bool RenderOffscreenFrame(const FrameConstants& constants, unsigned char* rgba, std::string* error);

// Copies a whole 2-D texture of 8-bit RGBA into rgba (rows top to bottom, no
// padding) through a CPU-readable staging copy of it (CopyResource, Map).
bool ReadBackTexture(ID3D11Device* device, ID3D11DeviceContext* context, ID3D11Texture2D* texture,
                     unsigned char* rgba, std::string* error);

// Releases everything StartOffscreenRenderer created. Safe after a failed start.
void StopOffscreenRenderer();

#endif
