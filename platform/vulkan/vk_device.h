// The Vulkan core under the Direct3D 11 / DXGI layer: the process-wide
// instance, one logical device with its queue, buffers and images in
// host-visible memory, and a command stream that records the immediate
// context's work and submits it in batches.
//
// Ownership: resources (Buffer, Image, ...) keep a plain pointer to their
// Device; whoever owns a resource also owns the Device (through a
// shared_ptr), so the Device always outlives its resources. A batch keeps the
// resources it uses alive (Track) until the GPU has finished with it, and the
// Device waits for every batch before it is destroyed.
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

namespace brimora::vk {

// The process-wide Vulkan instance. Created on first use with every window
// system surface extension the loader offers, so that any SDL window can be
// presented to later; kept until the process ends (see Acquire).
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

class Device;

// A range of device memory handed out by Device::AllocateMemory: small
// requests share larger blocks (drivers and the validation layer's best
// practices want few, large allocations), large ones get their own.
struct MemoryRange {
  VkDeviceMemory memory = VK_NULL_HANDLE;
  VkDeviceSize offset = 0;
  VkDeviceSize size = 0;
  uint8_t* mapped = nullptr;  // the range's first byte, for host-visible memory
  size_t block = SIZE_MAX;    // the shared block, or SIZE_MAX for an own allocation
};

// A buffer in host-visible, coherent memory, mapped for its whole life.
class Buffer {
 public:
  Buffer(Device* device, VkDeviceSize size, VkBufferUsageFlags usage);
  ~Buffer();
  Buffer(const Buffer&) = delete;
  Buffer& operator=(const Buffer&) = delete;
  bool valid() const { return buffer_ != VK_NULL_HANDLE; }
  VkBuffer handle() const { return buffer_; }
  VkDeviceSize size() const { return size_; }
  uint8_t* mapped() const { return mapped_; }

 private:
  Device* device_;
  VkBuffer buffer_ = VK_NULL_HANDLE;
  MemoryRange memory_;
  VkDeviceSize size_ = 0;
  uint8_t* mapped_ = nullptr;
};

// A 2D image with one mip level and one layer. It is moved to the GENERAL
// layout when created and stays there: every use is separated from the next
// by a full memory barrier (Device::Barrier), which is all GENERAL needs.
class Image {
 public:
  // Creates the image and records its move to GENERAL (and clear to zero,
  // when it allows transfers) in the open batch, which keeps it alive.
  // Null when Vulkan refuses it.
  static std::shared_ptr<Image> Create(Device* device, uint32_t width, uint32_t height,
                                       VkFormat format, VkImageUsageFlags usage);
  Image(Device* device, uint32_t width, uint32_t height, VkFormat format, VkImageUsageFlags usage);
  ~Image();
  Image(const Image&) = delete;
  Image& operator=(const Image&) = delete;
  bool valid() const { return image_ != VK_NULL_HANDLE; }
  VkImage handle() const { return image_; }
  VkFormat format() const { return format_; }
  uint32_t width() const { return width_; }
  uint32_t height() const { return height_; }
  VkImageAspectFlags aspects() const { return aspects_; }
  VkImageUsageFlags usage() const { return usage_; }

 private:
  Device* device_;
  VkImage image_ = VK_NULL_HANDLE;
  MemoryRange memory_;
  VkFormat format_;
  uint32_t width_, height_;
  VkImageAspectFlags aspects_;
  VkImageUsageFlags usage_;
};

// A view of a whole Image (all of its aspects); keeps the image alive.
class ImageView {
 public:
  ImageView(Device* device, std::shared_ptr<Image> image);
  ~ImageView();
  ImageView(const ImageView&) = delete;
  ImageView& operator=(const ImageView&) = delete;
  bool valid() const { return view_ != VK_NULL_HANDLE; }
  VkImageView handle() const { return view_; }
  const std::shared_ptr<Image>& image() const { return image_; }

 private:
  Device* device_;
  std::shared_ptr<Image> image_;
  VkImageView view_ = VK_NULL_HANDLE;
};

// Any Vulkan object destroyed by one call; used for the handles the layer
// creates on the fly (framebuffers) and for shader modules and pipelines.
class Handle {
 public:
  using Destroy = void (*)(VkDevice, uint64_t);
  Handle(Device* device, uint64_t handle, Destroy destroy)
      : device_(device), handle_(handle), destroy_(destroy) {}
  ~Handle();
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
  uint64_t raw() const { return handle_; }

 private:
  Device* device_;
  uint64_t handle_;
  Destroy destroy_;
};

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

bool IsDepthFormat(VkFormat format);
bool HasStencil(VkFormat format);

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
