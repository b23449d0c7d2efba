// Buffers, images, image views and single-call handles on a Device, and the
// format facts they need.
#include "vk_resources.h"

#include <cstring>

#include "vk_device.h"

namespace brimora::vk {

// --- Formats -------------------------------------------------------------------

bool IsDepthFormat(VkFormat format) {
  // Combined depth-stencil formats count as depth here too. The answer decides which aspects an
  // Image gets and which clear command zeroes it, so a depth format missing from this list would
  // be handled as colour.
  switch (format) {
    case VK_FORMAT_D16_UNORM:
    case VK_FORMAT_X8_D24_UNORM_PACK32:
    case VK_FORMAT_D32_SFLOAT:
    case VK_FORMAT_D16_UNORM_S8_UINT:
    case VK_FORMAT_D24_UNORM_S8_UINT:
    case VK_FORMAT_D32_SFLOAT_S8_UINT:
      return true;
    default:
      return false;
  }
}

bool HasStencil(VkFormat format) {
  return format == VK_FORMAT_D16_UNORM_S8_UINT || format == VK_FORMAT_D24_UNORM_S8_UINT ||
         format == VK_FORMAT_D32_SFLOAT_S8_UINT;
}

// --- Buffer --------------------------------------------------------------------

Buffer::Buffer(Device* device, VkDeviceSize size, VkBufferUsageFlags usage)
    : device_(device), size_(size) {
  VkBufferCreateInfo info{VK_STRUCTURE_TYPE_BUFFER_CREATE_INFO};
  // Vulkan rejects a buffer of size zero, so an empty request becomes a 4-byte buffer. size_ still
  // holds 0, which is what size() reports.
  info.size = size == 0 ? 4 : size;
  // Both transfer usages are added to whatever the caller asks for, so any Buffer can be the
  // source or target of a copy.
  info.usage = usage | VK_BUFFER_USAGE_TRANSFER_SRC_BIT | VK_BUFFER_USAGE_TRANSFER_DST_BIT;
  info.sharingMode = VK_SHARING_MODE_EXCLUSIVE;
  VkDevice dev = device_->handle();
  if (vkCreateBuffer(dev, &info, nullptr, &buffer_) != VK_SUCCESS) {
    buffer_ = VK_NULL_HANDLE;
    return;
  }
  VkMemoryRequirements req;
  vkGetBufferMemoryRequirements(dev, buffer_, &req);
  // Coherent memory lets writes through mapped() reach the device without explicit flushes.
  uint32_t type = device_->FindMemoryType(
      req.memoryTypeBits, VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT | VK_MEMORY_PROPERTY_HOST_COHERENT_BIT,
      VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT);
  // The tests run in order and stop at the first failure, so nothing is allocated without a memory
  // type and nothing is bound without memory. The bind needs the offset because the range may lie
  // inside a shared block.
  if (type == UINT32_MAX || !device_->AllocateMemory(req, type, false, true, &memory_) ||
      vkBindBufferMemory(dev, buffer_, memory_.memory, memory_.offset) != VK_SUCCESS) {
    // The range is freed only if the allocation had succeeded and the bind failed. Resetting both
    // members makes valid() false and keeps the destructor from releasing them a second time.
    vkDestroyBuffer(dev, buffer_, nullptr);
    if (memory_.memory != VK_NULL_HANDLE) device_->FreeMemory(memory_);
    buffer_ = VK_NULL_HANDLE;
    memory_ = MemoryRange();
    return;
  }
  mapped_ = memory_.mapped;
  // Clears the requested size, not the created one: a request for 0 bytes clears nothing.
  std::memset(mapped_, 0, static_cast<size_t>(size));  // D3D buffers start zeroed
}

// Nothing here waits for the device, so the owner must keep the buffer until submitted work using
// it has finished.
Buffer::~Buffer() {
  VkDevice dev = device_->handle();
  if (buffer_ != VK_NULL_HANDLE) vkDestroyBuffer(dev, buffer_, nullptr);
  if (memory_.memory != VK_NULL_HANDLE) device_->FreeMemory(memory_);
}

// --- Image ---------------------------------------------------------------------

Image::Image(Device* device, uint32_t width, uint32_t height, VkFormat format,
             VkImageUsageFlags usage)
    : device_(device), format_(format), width_(width), height_(height), usage_(usage) {
  // For example, D24_UNORM_S8_UINT gives depth and stencil, D32_SFLOAT depth alone, and a format
  // such as R8G8B8A8_UNORM colour.
  aspects_ = IsDepthFormat(format)
                 ? (VK_IMAGE_ASPECT_DEPTH_BIT | (HasStencil(format) ? VK_IMAGE_ASPECT_STENCIL_BIT : 0))
                 : VK_IMAGE_ASPECT_COLOR_BIT;
  VkImageCreateInfo info{VK_STRUCTURE_TYPE_IMAGE_CREATE_INFO};
  info.imageType = VK_IMAGE_TYPE_2D;
  info.format = format;
  info.extent = {width, height, 1};
  info.mipLevels = 1;
  info.arrayLayers = 1;
  info.samples = VK_SAMPLE_COUNT_1_BIT;
  info.tiling = VK_IMAGE_TILING_OPTIMAL;
  info.usage = usage;
  info.sharingMode = VK_SHARING_MODE_EXCLUSIVE;
  info.initialLayout = VK_IMAGE_LAYOUT_UNDEFINED;
  VkDevice dev = device_->handle();
  if (vkCreateImage(dev, &info, nullptr, &image_) != VK_SUCCESS) {
    image_ = VK_NULL_HANDLE;
    return;
  }
  VkMemoryRequirements req;
  vkGetImageMemoryRequirements(dev, image_, &req);
  uint32_t type = device_->FindMemoryType(req.memoryTypeBits, 0, VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT);
  if (type == UINT32_MAX || !device_->AllocateMemory(req, type, true, false, &memory_) ||
      vkBindImageMemory(dev, image_, memory_.memory, memory_.offset) != VK_SUCCESS) {
    vkDestroyImage(dev, image_, nullptr);
    if (memory_.memory != VK_NULL_HANDLE) device_->FreeMemory(memory_);
    image_ = VK_NULL_HANDLE;
    memory_ = MemoryRange();
    return;
  }
  // Into GENERAL for good, with defined (zero) contents as D3D textures have.
  VkCommandBuffer cmd = device_->Commands();
  device_->Barrier();
  VkImageMemoryBarrier barrier{VK_STRUCTURE_TYPE_IMAGE_MEMORY_BARRIER};
  // A new image has no earlier writes to make available, and the UNDEFINED old layout lets its
  // contents be discarded.
  barrier.srcAccessMask = 0;
  barrier.dstAccessMask = VK_ACCESS_MEMORY_READ_BIT | VK_ACCESS_MEMORY_WRITE_BIT;
  barrier.oldLayout = VK_IMAGE_LAYOUT_UNDEFINED;
  barrier.newLayout = VK_IMAGE_LAYOUT_GENERAL;
  barrier.srcQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
  barrier.dstQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
  barrier.image = image_;
  // The transition covers both aspects of a combined depth-stencil image, so depth and stencil
  // reach GENERAL together.
  barrier.subresourceRange = {aspects_, 0, 1, 0, 1};
  vkCmdPipelineBarrier(cmd, VK_PIPELINE_STAGE_TOP_OF_PIPE_BIT, kStagesUsed, 0,
                       0, nullptr, 0, nullptr, 1, &barrier);
  // Vulkan allows these clears only on images with transfer-destination usage; without it the
  // contents stay undefined after the transition.
  if (usage & VK_IMAGE_USAGE_TRANSFER_DST_BIT) {
    VkImageSubresourceRange range{aspects_, 0, 1, 0, 1};
    if (IsDepthFormat(format)) {
      // Depth starts at 0.0, not at the usual far value of 1.0, so a pass that needs another value
      // must clear it itself.
      VkClearDepthStencilValue zero{0.0f, 0};
      vkCmdClearDepthStencilImage(cmd, image_, VK_IMAGE_LAYOUT_GENERAL, &zero, 1, &range);
    } else {
      VkClearColorValue zero{};
      vkCmdClearColorImage(cmd, image_, VK_IMAGE_LAYOUT_GENERAL, &zero, 1, &range);
    }
  }
  // Makes the transition and the clear visible to whatever the batch records next.
  device_->Barrier();
}

std::shared_ptr<Image> Image::Create(Device* device, uint32_t width, uint32_t height,
                                     VkFormat format, VkImageUsageFlags usage) {
  auto image = std::make_shared<Image>(device, width, height, format, usage);
  // A constructor cannot return failure, so it is read from valid(). Each failure path returns
  // before any command is recorded, so the open batch never refers to a refused image.
  if (!image->valid()) return nullptr;
  // The recorded commands name the image, so the batch must share ownership in case the caller
  // drops its pointer early. The constructor cannot do this, as no shared_ptr exists yet; an Image
  // built directly would need its own tracking.
  device->Track(image);
  return image;
}

Image::~Image() {
  VkDevice dev = device_->handle();
  if (image_ != VK_NULL_HANDLE) vkDestroyImage(dev, image_, nullptr);
  if (memory_.memory != VK_NULL_HANDLE) device_->FreeMemory(memory_);
}

ImageView::ImageView(Device* device, std::shared_ptr<Image> image)
    : device_(device), image_(std::move(image)) {
  VkImageViewCreateInfo info{VK_STRUCTURE_TYPE_IMAGE_VIEW_CREATE_INFO};
  // Reads the member, since the parameter has been moved from and is empty. The image passed in
  // must not be null.
  info.image = image_->handle();
  info.viewType = VK_IMAGE_VIEW_TYPE_2D;
  info.format = image_->format();
  info.subresourceRange = {image_->aspects(), 0, 1, 0, 1};
  if (vkCreateImageView(device_->handle(), &info, nullptr, &view_) != VK_SUCCESS) {
    view_ = VK_NULL_HANDLE;
  }
}

ImageView::~ImageView() {
  // The view goes first: image_ is released only after this body, so the image outlives its view.
  if (view_ != VK_NULL_HANDLE) vkDestroyImageView(device_->handle(), view_, nullptr);
}

Handle::~Handle() {
  // Zero is the null handle, so an empty Handle never calls destroy_.
  if (handle_ != 0) destroy_(device_->handle(), handle_);
}

}  // namespace brimora::vk
