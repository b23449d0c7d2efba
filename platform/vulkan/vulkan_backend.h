// What the program's entry (platform/entry, the composition root) asks of the
// Vulkan drawing backend beside the Direct3D interfaces: its start-up
// warm-up (vk_warmup.h says what it does).
#ifndef BRIMORA_PLATFORM_VULKAN_VULKAN_BACKEND_H
#define BRIMORA_PLATFORM_VULKAN_VULKAN_BACKEND_H

namespace brimora::vk {

// Starts the backend's own start-up work on a thread of its own, so that the
// first device finds it done. Called once by the process entry, after the
// display has been opened on the main thread; calls after the first do
// nothing.
void StartWarmUp();

}  // namespace brimora::vk

#endif
