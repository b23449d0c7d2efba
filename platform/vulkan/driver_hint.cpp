#include "driver_hint.h"

#include <cstdio>
#include <mutex>

namespace brimora::vk {

void ReportNoVulkanDriver() {
  static std::once_flag once;
  std::call_once(once, [] {
    std::fprintf(stderr,
                 "brimora: no Vulkan driver with a Vulkan 1.1 device was found: install one, "
                 "e.g. the package mesa-vulkan-drivers (it renders on the CPU where there is no "
                 "GPU)\n");
    std::fflush(stderr);
  });
}

}  // namespace brimora::vk
