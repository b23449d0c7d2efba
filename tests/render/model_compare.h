// Comparing rendered frames with the C++ model of the pixel program.
//
// The model takes sin and cos from the GPU (ModelTrig): every argument it
// meets is evaluated by the same HLSL intrinsic on the same Vulkan device
// (TrigProbe in render_support.h), so the comparison is exact at every time,
// not only where the sines vanish.
#ifndef BRIMORA_TESTS_RENDER_MODEL_COMPARE_H
#define BRIMORA_TESTS_RENDER_MODEL_COMPARE_H

#include <cstddef>
#include <cstdint>
#include <string>

#include "render_support.h"

// The clear colour (100, 149, 237, 255).
bool IsClearColour(const uint8_t* rgba);
size_t CountClearColour(const Rgba8Frame& frame);

// The model's width x height frame for these constants, with `probe`'s sin
// and cos.
Rgba8Frame ModelFrameWithGpuTrig(TrigProbe& probe, int32_t time, int32_t sizex, int32_t sizey,
                                 int32_t count, int width, int height);

// Number of pixels in columns [x0, x1) whose RGBA differ; *first lists the
// first few with both values.
size_t CountMismatches(const Rgba8Frame& rendered, const Rgba8Frame& model, int x0, int x1, std::string* first);

#endif
