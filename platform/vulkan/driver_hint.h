// A line on standard error for a Linux user whose machine has no Vulkan
// driver: the program itself only reports that no adapter could be found.
#ifndef BRIMORA_PLATFORM_VULKAN_DRIVER_HINT_H
#define BRIMORA_PLATFORM_VULKAN_DRIVER_HINT_H

namespace brimora::vk {

// Writes the hint once per process, however often no device is found.
void ReportNoVulkanDriver();

}  // namespace brimora::vk

#endif
