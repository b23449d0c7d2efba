// GPU objects on a Device: memory ranges, buffers, images, image views, and
// handles destroyed by one call.
//
// Ownership: resources keep a plain pointer to their Device; whoever owns a
// resource also owns the Device (through a shared_ptr), so the Device always
// outlives its resources.
#ifndef BRIMORA_PLATFORM_VULKAN_VK_RESOURCES_H
#define BRIMORA_PLATFORM_VULKAN_VK_RESOURCES_H

#include <vulkan/vulkan.h>

#include <cstddef>
#include <cstdint>
#include <memory>

namespace brimora::vk {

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

bool IsDepthFormat(VkFormat format);
bool HasStencil(VkFormat format);

}  // namespace brimora::vk

#endif
