// Start-up work done ahead of time, on a thread of its own, while the program
// waits for its user (the resolution prompt): the Vulkan loader and drivers
// are loaded, the instance is created, the physical device chosen and a
// logical device made; glslang is set up for the process and its built-in
// tables for both stages are built by compiling two tiny programs.
//
// Nothing of this is visible to the program: the first Device::Create takes
// the device made here instead of making one (waiting for the warm-up if it
// is still at it), the instance is the process-wide one anyway, and glslang's
// tables are shared by every later compilation. A step that fails here leaves
// nothing behind, so the program's own call fails exactly as it would have.
//
// The thread is detached. Once the first device has been created it has
// finished; a process that ends before that (a start-up failure right after
// the prompt, a display lost) stops it at its next step and waits for that in
// its exit step (exit_steps.h), before the C library's exit clean-up.
#ifndef BRIMORA_PLATFORM_VULKAN_VK_WARMUP_H
#define BRIMORA_PLATFORM_VULKAN_VK_WARMUP_H

#include <memory>

#include "vulkan_backend.h"  // StartWarmUp, which the program's entry calls

namespace brimora::vk {

class Device;

// Null when no warm-up was started, when its device was taken before, or when
// it could not make one. Otherwise waits until the warm-up has finished (its
// compiler part too, which the caller's compilations need next anyway, so
// that from then on the warm-up thread has nothing left to do) and hands its
// device over (once).
std::shared_ptr<Device> TakeWarmDevice();

// True from the start of a warm-up until it has finished (without waiting).
bool WarmUpAtWork();

}  // namespace brimora::vk

#endif
