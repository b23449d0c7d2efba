// The process-wide Vulkan instance (with the validation layer when
// BRIMORA_VULKAN_VALIDATION=1) and the physical device it renders on.
#ifndef BRIMORA_PLATFORM_VULKAN_VK_INSTANCE_H
#define BRIMORA_PLATFORM_VULKAN_VK_INSTANCE_H

#include <vulkan/vulkan.h>

#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace brimora::vk {

// The process-wide Vulkan instance. Created on first use with those of the
// window-system room's surface extensions that the loader offers, so that any
// window can be presented to later; kept until the process ends (see Acquire).
class Instance {
 public:
  // Null (with a reason in *error) when no Vulkan loader or driver is usable.
  static std::shared_ptr<Instance> Acquire(std::string* error);
  ~Instance();
  Instance(const Instance&) = delete;
  Instance& operator=(const Instance&) = delete;

  VkInstance handle() const { return instance_; }
  bool hasSurfaceSupport() const { return surfaceSupport_; }
  // The physical device the layer renders on: a discrete GPU first, then an
  // integrated or virtual one, then a CPU implementation (lavapipe). Null when
  // there is none. Chosen on the first call; later calls give the same.
  VkPhysicalDevice ChoosePhysicalDevice() const;

 private:
  Instance() = default;
  VkPhysicalDevice FindPhysicalDevice() const;
  VkInstance instance_ = VK_NULL_HANDLE;
  VkDebugUtilsMessengerEXT messenger_ = VK_NULL_HANDLE;  // only under BRIMORA_VULKAN_VALIDATION=1
  bool surfaceSupport_ = false;
  mutable std::once_flag chosenOnce_;
  mutable VkPhysicalDevice chosen_ = VK_NULL_HANDLE;
};

// Whether `list` names the extension `name`.
bool HasExtension(const std::vector<VkExtensionProperties>& list, const char* name);

}  // namespace brimora::vk

#endif
