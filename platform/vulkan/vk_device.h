// The Vulkan core under the Direct3D 11 / DXGI layer: one logical device
// with its queue, the memory its resources come from, and a command stream
// that records the immediate context's work and submits it in batches. Its
// parts live in vk_device.cpp (creation), vk_memory.cpp (the sub-allocator)
// and vk_commands.cpp (the command stream); the instance is vk_instance.h's,
// the resources vk_resources.h's.
//
// A batch keeps the resources it uses alive (Track) until the GPU has
// finished with it, and the Device waits for every batch before it is
// destroyed.
#ifndef BRIMORA_PLATFORM_VULKAN_VK_DEVICE_H
#define BRIMORA_PLATFORM_VULKAN_VK_DEVICE_H

#include <vulkan/vulkan.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "vk_instance.h"
#include "vk_resources.h"

namespace brimora::vk {

// Every pipeline stage the layer's work runs in: draws (vertex input, the
// two shader stages, depth tests, colour output) and transfers (copies,
// clears, buffer updates). Barriers name these rather than "all commands",
// which asks drivers to wait for stages the layer never uses.
constexpr VkPipelineStageFlags kStagesUsed =
    VK_PIPELINE_STAGE_VERTEX_INPUT_BIT | VK_PIPELINE_STAGE_VERTEX_SHADER_BIT |
    VK_PIPELINE_STAGE_FRAGMENT_SHADER_BIT | VK_PIPELINE_STAGE_EARLY_FRAGMENT_TESTS_BIT |
    VK_PIPELINE_STAGE_LATE_FRAGMENT_TESTS_BIT | VK_PIPELINE_STAGE_COLOR_ATTACHMENT_OUTPUT_BIT |
    VK_PIPELINE_STAGE_TRANSFER_BIT;
// The drawing stages alone.
constexpr VkPipelineStageFlags kDrawStagesUsed = kStagesUsed & ~VK_PIPELINE_STAGE_TRANSFER_BIT;


class Device {
 public:
  // Null (with a reason in *error) when no device can be created. The first
  // call in a process whose start-up warm-up made a device (vk_warmup.h)
  // returns that one.
  static std::shared_ptr<Device> Create(std::string* error);
  // Always makes a new device (what the warm-up uses).
  static std::shared_ptr<Device> CreateNew(std::string* error);
  ~Device();
  Device(const Device&) = delete;
  Device& operator=(const Device&) = delete;

  const std::shared_ptr<Instance>& instance() const { return instance_; }
  VkDevice handle() const { return device_; }
  VkPhysicalDevice physical() const { return physical_; }
  VkQueue queue() const { return queue_; }
  uint32_t queueFamily() const { return queueFamily_; }
  const VkPhysicalDeviceProperties& properties() const { return properties_; }
  const VkPhysicalDeviceFeatures& enabledFeatures() const { return features_; }
  bool hasSwapchain() const { return hasSwapchain_; }
  // The depth-stencil format closest to 24-bit depth with 8-bit stencil.
  VkFormat depthStencilFormat() const { return depthStencilFormat_; }
  bool SupportsFormat(VkFormat format, VkFormatFeatureFlags features) const;

  // Memory type for `typeBits` with all `required` properties, preferring
  // those that also have `preferred`. UINT32_MAX when none fits.
  uint32_t FindMemoryType(uint32_t typeBits, VkMemoryPropertyFlags required,
                          VkMemoryPropertyFlags preferred) const;

  // Memory of this type for an object with these requirements, mapped when
  // `map` is set (the type must then be host-visible). Buffers and images
  // never share a block, so the buffer-image granularity needs no care.
  bool AllocateMemory(const VkMemoryRequirements& req, uint32_t type, bool image, bool map,
                      MemoryRange* range);
  void FreeMemory(const MemoryRange& range);

  // --- Command stream --------------------------------------------------------
  // The command buffer of the open batch, opening one if none is (which may
  // wait for the GPU to finish the batch that last used the slot).
  VkCommandBuffer Commands();
  // Keeps `object` alive until the open batch has completed on the GPU.
  void Track(std::shared_ptr<const void> object);
  // A full memory barrier between everything recorded so far in the open
  // batch and everything after it.
  void Barrier();
  // A descriptor set for the open batch, freed when its slot is reused.
  VkDescriptorSet AllocateDescriptorSet(VkDescriptorSetLayout layout);
  // Ends and submits the open batch (an empty one when none is open but
  // semaphores are given). `wait` semaphores are waited for at `waitStage`.
  VkResult Submit(VkSemaphore wait = VK_NULL_HANDLE,
                  VkPipelineStageFlags waitStage = kStagesUsed,
                  VkSemaphore signal = VK_NULL_HANDLE);
  // Submits the open batch and waits until every batch has completed.
  VkResult Finish();
  // A device-lost error seen by any submission.
  bool lost() const { return lost_; }

 private:
  static constexpr size_t kSlots = 2;
  struct Slot {
    VkCommandPool pool = VK_NULL_HANDLE;
    VkCommandBuffer commands = VK_NULL_HANDLE;
    VkFence fence = VK_NULL_HANDLE;
    bool pending = false;  // submitted, fence not yet seen signalled
    std::vector<VkDescriptorPool> descriptorPools;
    size_t descriptorPoolInUse = 0;
    std::vector<std::shared_ptr<const void>> tracked;
  };
  Device() = default;
  bool Init(std::string* error);
  void Retire(Slot& slot);
  VkDescriptorPool NewDescriptorPool();

  std::shared_ptr<Instance> instance_;
  VkPhysicalDevice physical_ = VK_NULL_HANDLE;
  VkDevice device_ = VK_NULL_HANDLE;
  VkQueue queue_ = VK_NULL_HANDLE;
  uint32_t queueFamily_ = 0;
  VkPhysicalDeviceProperties properties_{};
  VkPhysicalDeviceFeatures features_{};
  VkPhysicalDeviceMemoryProperties memory_{};
  VkFormat depthStencilFormat_ = VK_FORMAT_UNDEFINED;
  bool hasSwapchain_ = false;
  bool lost_ = false;

  struct MemoryBlock {
    VkDeviceMemory memory = VK_NULL_HANDLE;
    uint32_t type = 0;
    bool image = false;
    uint8_t* mapped = nullptr;
    std::map<VkDeviceSize, VkDeviceSize> free;  // offset -> size, coalesced
  };
  std::mutex memoryMutex_;
  std::vector<MemoryBlock> blocks_;

  std::array<Slot, kSlots> slots_;
  size_t current_ = 0;
  bool open_ = false;
};

}  // namespace brimora::vk

#endif
