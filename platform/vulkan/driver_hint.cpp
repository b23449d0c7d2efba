/*
 * Logs the driver hint under a call_once guard, so threads that fail to find a device together
 * still produce one line.
 */
#include "driver_hint.h"

#include <mutex>

#include "platform_log.h"

namespace brimora::vk {

void ReportNoVulkanDriver() {
  static std::once_flag once;
  std::call_once(once, [] {
    log::Line(
        "brimora: no Vulkan driver with a Vulkan 1.1 device was found: install one, "
        "e.g. the package mesa-vulkan-drivers (it renders on the CPU where there is no GPU)");
  });
}

}  // namespace brimora::vk
