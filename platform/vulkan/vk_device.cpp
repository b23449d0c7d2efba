// The logical device: its creation (or the warm-up's), queue, features and
// formats, and its destruction once every batch has completed.
#include "vk_device.h"

#include <cstring>

#include "run_stats.h"
#include "vk_warmup.h"

namespace brimora::vk {

// --- Device --------------------------------------------------------------------

std::shared_ptr<Device> Device::Create(std::string* error) {
  // A device handed over by the warm-up skips Init here, and error is left untouched.
  if (std::shared_ptr<Device> warm = TakeWarmDevice()) return warm;
  return CreateNew(error);
}

std::shared_ptr<Device> Device::CreateNew(std::string* error) {
  std::shared_ptr<Device> device(new Device());
  // When Init fails partway, releasing this pointer runs the destructor, which cleans up whatever
  // had been created by then.
  if (!device->Init(error)) return nullptr;
  return device;
}

// Builds the device in dependency order: instance, physical device, queue family, logical device,
// then the per-slot objects. Each failure returns false with a reason in error, if given, and
// leaves the cleanup to the destructor.
bool Device::Init(std::string* error) {
  stats::Span span("device");
  instance_ = Instance::Acquire(error);
  if (!instance_) return false;
  physical_ = instance_->ChoosePhysicalDevice();
  if (physical_ == VK_NULL_HANDLE) {
    if (error) *error = "no Vulkan 1.1 device";
    return false;
  }
  vkGetPhysicalDeviceProperties(physical_, &properties_);
  vkGetPhysicalDeviceMemoryProperties(physical_, &memory_);

  uint32_t count = 0;
  vkGetPhysicalDeviceQueueFamilyProperties(physical_, &count, nullptr);
  std::vector<VkQueueFamilyProperties> families(count);
  vkGetPhysicalDeviceQueueFamilyProperties(physical_, &count, families.data());
  bool found = false;
  for (uint32_t i = 0; i < count; ++i) {
    // The first graphics family is enough for draws and copies alike, since Vulkan guarantees that
    // graphics queues also support transfers.
    if (families[i].queueFlags & VK_QUEUE_GRAPHICS_BIT) {
      queueFamily_ = i;
      found = true;
      break;
    }
  }
  if (!found) {
    if (error) *error = "no graphics queue";
    return false;
  }

  vkEnumerateDeviceExtensionProperties(physical_, nullptr, &count, nullptr);
  std::vector<VkExtensionProperties> available(count);
  vkEnumerateDeviceExtensionProperties(physical_, nullptr, &count, available.data());
  std::vector<const char*> extensions;
  // The swapchain extension depends on the instance's surface extension, so both must be present.
  // Without them the device is still created, and hasSwapchain_ stays false.
  if (instance_->hasSurfaceSupport() && HasExtension(available, VK_KHR_SWAPCHAIN_EXTENSION_NAME)) {
    extensions.push_back(VK_KHR_SWAPCHAIN_EXTENSION_NAME);
    hasSwapchain_ = true;
  }

  VkPhysicalDeviceFeatures supported;
  vkGetPhysicalDeviceFeatures(physical_, &supported);
  // Starts from nothing and copies over just the features used, each only if supported, because
  // requesting an unsupported one makes vkCreateDevice fail.
  features_ = {};
  features_.depthClamp = supported.depthClamp;          // DepthClipEnable = FALSE
  features_.fillModeNonSolid = supported.fillModeNonSolid;  // D3D11_FILL_WIREFRAME
  features_.depthBiasClamp = supported.depthBiasClamp;

  float priority = 1.0f;
  VkDeviceQueueCreateInfo queue{VK_STRUCTURE_TYPE_DEVICE_QUEUE_CREATE_INFO};
  queue.queueFamilyIndex = queueFamily_;
  queue.queueCount = 1;
  queue.pQueuePriorities = &priority;
  VkDeviceCreateInfo info{VK_STRUCTURE_TYPE_DEVICE_CREATE_INFO};
  info.queueCreateInfoCount = 1;
  info.pQueueCreateInfos = &queue;
  info.enabledExtensionCount = static_cast<uint32_t>(extensions.size());
  info.ppEnabledExtensionNames = extensions.data();
  info.pEnabledFeatures = &features_;
  VkResult result = vkCreateDevice(physical_, &info, nullptr, &device_);
  if (result != VK_SUCCESS) {
    // A null handle makes the destructor return at once instead of destroying a device that does
    // not exist.
    device_ = VK_NULL_HANDLE;
    if (error) *error = "vkCreateDevice failed (" + std::to_string(result) + ")";
    return false;
  }
  vkGetDeviceQueue(device_, queueFamily_, 0, &queue_);

  const VkFormatFeatureFlags depthUse = VK_FORMAT_FEATURE_DEPTH_STENCIL_ATTACHMENT_BIT;
  // Tried in order of preference, so a device lacking D24 but offering D32 gets D32 even if D16
  // also works. If none fits, the format stays VK_FORMAT_UNDEFINED.
  for (VkFormat f : {VK_FORMAT_D24_UNORM_S8_UINT, VK_FORMAT_D32_SFLOAT_S8_UINT, VK_FORMAT_D16_UNORM_S8_UINT}) {
    if (SupportsFormat(f, depthUse)) {
      depthStencilFormat_ = f;
      break;
    }
  }

  for (Slot& slot : slots_) {
    VkCommandPoolCreateInfo pool{VK_STRUCTURE_TYPE_COMMAND_POOL_CREATE_INFO};
    pool.queueFamilyIndex = queueFamily_;
    pool.flags = VK_COMMAND_POOL_CREATE_TRANSIENT_BIT;
    VkCommandBufferAllocateInfo alloc{VK_STRUCTURE_TYPE_COMMAND_BUFFER_ALLOCATE_INFO};
    // Created unsignalled, which matches a new slot's pending being false: its first Retire skips
    // the wait.
    VkFenceCreateInfo fence{VK_STRUCTURE_TYPE_FENCE_CREATE_INFO};
    if (vkCreateCommandPool(device_, &pool, nullptr, &slot.pool) != VK_SUCCESS ||
        vkCreateFence(device_, &fence, nullptr, &slot.fence) != VK_SUCCESS) {
      if (error) *error = "out of memory creating command pools";
      return false;
    }
    alloc.commandPool = slot.pool;
    alloc.level = VK_COMMAND_BUFFER_LEVEL_PRIMARY;
    alloc.commandBufferCount = 1;
    if (vkAllocateCommandBuffers(device_, &alloc, &slot.commands) != VK_SUCCESS) {
      if (error) *error = "out of memory creating command buffers";
      return false;
    }
  }
  return true;
}

Device::~Device() {
  if (device_ == VK_NULL_HANDLE) return;
  // Work recorded but not yet submitted still goes to the GPU, and the idle wait then covers it
  // along with the earlier batches.
  if (open_) Submit();
  vkDeviceWaitIdle(device_);
  for (Slot& slot : slots_) {
    slot.tracked.clear();  // destroys what only the batches still held
    for (VkDescriptorPool p : slot.descriptorPools) vkDestroyDescriptorPool(device_, p, nullptr);
    if (slot.fence != VK_NULL_HANDLE) vkDestroyFence(device_, slot.fence, nullptr);
    // Destroying the pool also frees the command buffer allocated from it.
    if (slot.pool != VK_NULL_HANDLE) vkDestroyCommandPool(device_, slot.pool, nullptr);
  }
  // Memory goes after the tracked objects, whose buffers and images may be bound to these blocks.
  // Freeing a mapped block also unmaps it.
  for (MemoryBlock& block : blocks_) vkFreeMemory(device_, block.memory, nullptr);
  // instance_ is released only after this body ends, so the Vulkan instance outlives the logical
  // device.
  vkDestroyDevice(device_, nullptr);
}

bool Device::SupportsFormat(VkFormat format, VkFormatFeatureFlags features) const {
  VkFormatProperties props;
  vkGetPhysicalDeviceFormatProperties(physical_, format, &props);
  // Every requested bit must be present, not just one: asking for bits 0x3 where only 0x1 is
  // supported gives 0x1, which differs from 0x3, so the result is false.
  return (props.optimalTilingFeatures & features) == features;
}

}  // namespace brimora::vk
