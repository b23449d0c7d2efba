// Test hooks of the WebGL2 backend, exported to JavaScript
// (Module._BrimoraWebglReadPresentedFrame; add it to EXPORTED_FUNCTIONS or
// rely on its EMSCRIPTEN_KEEPALIVE).
#ifndef BRIMORA_PLATFORM_WEBGL_WEBGL_TEST_HOOKS_H
#define BRIMORA_PLATFORM_WEBGL_WEBGL_TEST_HOOKS_H

#ifdef __cplusplus
extern "C" {
#endif

// The frame the canvas of the last Present shows: RGBA bytes, rows top
// first, `*width` x `*height` pixels (always filled in, 0 x 0 when nothing
// was presented). Returns the bytes written, 0 when `capacity` is too small
// or nothing was presented.
int BrimoraWebglReadPresentedFrame(void* out, int capacity, int* width, int* height);

#ifdef __cplusplus
}
#endif

#endif
