/*
 * Shows a rendered image in a window by copying or blitting it into a swapchain image. Create sets
 * up the surface, a ring of acquire semaphores and the first swapchain; each Present then acquires
 * an image, records the transfer into the device's current command buffer, submits it and queues
 * the presentation. Two semaphores link these steps: the submission waits for the acquire, and the
 * presentation waits for the submission. The stale_ flag carries news of a resized, minimised or
 * unsuitable swapchain from one call to the next, where Present tries to rebuild it.
 */
#include "vk_present.h"

#include <algorithm>

#include "run_stats.h"
#include "vulkan_surface.h"

namespace brimora::vk {
namespace {

// Enough acquire semaphores that the one reused by a frame was last waited
// for by a batch whose slot has since been retired (two batch slots).
constexpr size_t kAcquireRing = 3;

// Turns a failed creation into VK_NULL_HANDLE, so callers have a single value to test.
VkSemaphore NewSemaphore(VkDevice device) {
  VkSemaphoreCreateInfo info{VK_STRUCTURE_TYPE_SEMAPHORE_CREATE_INFO};
  VkSemaphore s = VK_NULL_HANDLE;
  if (vkCreateSemaphore(device, &info, nullptr, &s) != VK_SUCCESS) return VK_NULL_HANDLE;
  return s;
}

VkExtent2D DrawableSize(wsi::NativeHandle window) {
  UINT w = 0, h = 0;
  wsi::DrawableSize(window, &w, &h);
  return {w, h};
}

}  // namespace

// The presenter is owned by `p` from the start, so an early return runs the destructor on a
// half-built object; that is why the destructor copes with a null surface and a partly filled
// acquired_. A window of zero size still succeeds, without a swapchain, and Present tries again
// later.
std::unique_ptr<Presenter> Presenter::Create(Device* device, wsi::NativeHandle window,
                                             std::string* error) {
  stats::Span span("swapchain");
  if (!device->hasSwapchain()) {
    if (error) *error = "the Vulkan device cannot present";
    return nullptr;
  }
  std::unique_ptr<Presenter> p(new Presenter(device, window));
  stats::Span surfaceSpan("surface");
  if (!wsi::CreateVulkanSurface(window, device->instance()->handle(), &p->surface_, error)) {
    return nullptr;
  }
  VkBool32 supported = VK_FALSE;
  vkGetPhysicalDeviceSurfaceSupportKHR(device->physical(), device->queueFamily(), p->surface_,
                                       &supported);
  if (!supported) {
    if (error) *error = "the graphics queue cannot present to this window";
    return nullptr;
  }
  for (size_t i = 0; i < kAcquireRing; ++i) {
    VkSemaphore s = NewSemaphore(device->handle());
    if (s == VK_NULL_HANDLE) {
      if (error) *error = "out of memory";
      return nullptr;
    }
    p->acquired_.push_back(s);
  }
  if (!p->CreateSwapchain(error)) return nullptr;
  return p;
}

// Waits for the GPU before destroying anything. The swapchain must go before the surface it was
// made from, and the surface belongs to the instance, not to the device.
Presenter::~Presenter() {
  device_->Finish();
  vkQueueWaitIdle(device_->queue());
  DestroySwapchain();
  for (VkSemaphore s : acquired_) vkDestroySemaphore(device_->handle(), s, nullptr);
  if (surface_ != VK_NULL_HANDLE) {
    vkDestroySurfaceKHR(device_->instance()->handle(), surface_, nullptr);
  }
}

// The images belong to the swapchain, so their handles are only forgotten, not destroyed. With no
// swapchain there is nothing to do, so both the destructor and a first CreateSwapchain can call
// it.
void Presenter::DestroySwapchain() {
  VkDevice dev = device_->handle();
  for (VkSemaphore s : presentReady_) vkDestroySemaphore(dev, s, nullptr);
  presentReady_.clear();
  images_.clear();
  if (swapchain_ != VK_NULL_HANDLE) vkDestroySwapchainKHR(dev, swapchain_, nullptr);
  swapchain_ = VK_NULL_HANDLE;
}

// True does not by itself mean that there is a swapchain: for a zero-sized surface it returns true
// with stale_ set, so Present checks stale_ and swapchain_ as well.
bool Presenter::CreateSwapchain(std::string* error) {
  VkPhysicalDevice phys = device_->physical();
  VkSurfaceCapabilitiesKHR caps;
  if (vkGetPhysicalDeviceSurfaceCapabilitiesKHR(phys, surface_, &caps) != VK_SUCCESS) {
    if (error) *error = "cannot read the surface's capabilities";
    return false;
  }
  VkExtent2D extent = caps.currentExtent;
  // A width of UINT32_MAX is Vulkan's sign that the surface takes its size from the swapchain, so
  // the window is asked instead.
  if (extent.width == UINT32_MAX) extent = DrawableSize(window_);
  extent.width = std::clamp(extent.width, caps.minImageExtent.width, caps.maxImageExtent.width);
  extent.height = std::clamp(extent.height, caps.minImageExtent.height, caps.maxImageExtent.height);
  if (extent.width == 0 || extent.height == 0) {
    stale_ = true;  // minimised: nothing to present to until it grows again
    return true;
  }
  // Present writes swapchain images by copy or blit only, so transfer usage is the one it cannot
  // do without.
  if (!(caps.supportedUsageFlags & VK_IMAGE_USAGE_TRANSFER_DST_BIT)) {
    if (error) *error = "the surface does not take transfers";
    return false;
  }

  uint32_t count = 0;
  vkGetPhysicalDeviceSurfaceFormatsKHR(phys, surface_, &count, nullptr);
  std::vector<VkSurfaceFormatKHR> formats(count);
  vkGetPhysicalDeviceSurfaceFormatsKHR(phys, surface_, &count, formats.data());
  if (formats.empty()) {
    if (error) *error = "the surface has no formats";
    return false;
  }
  // The back buffer is R8G8B8A8_UNORM; a UNORM surface shows its bytes as
  // they are (no sRGB encoding), as a Direct3D windowed swap chain does.
  VkSurfaceFormatKHR chosen = formats[0];
  int best = 100;
  // Lower rank wins and ties keep the earlier entry. A list of B8G8R8A8_SRGB then B8G8R8A8_UNORM
  // has ranks 2 and 1, so the second is taken; if neither preferred format is offered, the first
  // entry stays.
  for (const auto& f : formats) {
    int rank = f.format == VK_FORMAT_R8G8B8A8_UNORM   ? 0
               : f.format == VK_FORMAT_B8G8R8A8_UNORM ? 1
                                                      : 2;
    if (rank < best) {
      best = rank;
      chosen = f;
    }
  }

  VkSwapchainCreateInfoKHR info{VK_STRUCTURE_TYPE_SWAPCHAIN_CREATE_INFO_KHR};
  info.surface = surface_;
  // Asks for two images or the surface's minimum, whichever is larger. A maxImageCount of 0 means
  // no upper limit: minimum 1 with maximum 0 gives 2, while minimum 1 with maximum 1 gives 1.
  info.minImageCount = std::max(caps.minImageCount, 2u);
  if (caps.maxImageCount != 0) info.minImageCount = std::min(info.minImageCount, caps.maxImageCount);
  info.imageFormat = chosen.format;
  info.imageColorSpace = chosen.colorSpace;
  info.imageExtent = extent;
  info.imageArrayLayers = 1;
  info.imageUsage = VK_IMAGE_USAGE_TRANSFER_DST_BIT;
  info.imageSharingMode = VK_SHARING_MODE_EXCLUSIVE;
  info.preTransform = (caps.supportedTransforms & VK_SURFACE_TRANSFORM_IDENTITY_BIT_KHR)
                          ? VK_SURFACE_TRANSFORM_IDENTITY_BIT_KHR
                          : caps.currentTransform;
  info.compositeAlpha = VK_COMPOSITE_ALPHA_OPAQUE_BIT_KHR;
  if (!(caps.supportedCompositeAlpha & VK_COMPOSITE_ALPHA_OPAQUE_BIT_KHR)) {
    // Without opaque support the lowest supported bit is taken; a mask of 10 (binary 1010) gives
    // 2.
    for (uint32_t bit = 1; bit <= caps.supportedCompositeAlpha; bit <<= 1) {
      if (caps.supportedCompositeAlpha & bit) {
        info.compositeAlpha = static_cast<VkCompositeAlphaFlagBitsKHR>(bit);
        break;
      }
    }
  }
  info.presentMode = VK_PRESENT_MODE_FIFO_KHR;  // always available; paced by the display
  info.clipped = VK_TRUE;
  // The old swapchain must still exist during the create call. Vulkan retires it even when that
  // call fails, so it is destroyed below before the result is looked at.
  info.oldSwapchain = swapchain_;

  VkDevice dev = device_->handle();
  VkSwapchainKHR swapchain = VK_NULL_HANDLE;
  VkResult r;
  {
    stats::Span span("swapchain_create");
    r = vkCreateSwapchainKHR(dev, &info, nullptr, &swapchain);
  }
  if (swapchain_ != VK_NULL_HANDLE) {
    device_->Finish();  // nothing may still use the old swapchain's images
  } else {
    // A first swapchain replaces nothing: the work recorded so far (the new
    // back buffer's first clear, ...) is only handed to the GPU, which does
    // it while the caller goes on.
    device_->Submit();
  }
  DestroySwapchain();
  if (r != VK_SUCCESS) {
    if (error) *error = "vkCreateSwapchainKHR failed (" + std::to_string(r) + ")";
    return false;
  }
  swapchain_ = swapchain;
  format_ = chosen.format;
  extent_ = extent;
  vkGetSwapchainImagesKHR(dev, swapchain_, &count, nullptr);
  images_.resize(count);
  vkGetSwapchainImagesKHR(dev, swapchain_, &count, images_.data());
  for (uint32_t i = 0; i < count; ++i) {
    VkSemaphore s = NewSemaphore(dev);
    if (s == VK_NULL_HANDLE) {
      if (error) *error = "out of memory";
      return false;
    }
    presentReady_.push_back(s);
  }
  stale_ = false;
  return true;
}

// When no image can be shown, the work recorded so far is still submitted, so that it reaches the
// GPU. Occluded covers a minimised window as well as a swapchain that could not be rebuilt.
Presenter::Result Presenter::Present(const std::shared_ptr<Image>& image) {
  stats::Span span("present");
  if (stale_ || swapchain_ == VK_NULL_HANDLE) {
    if (!CreateSwapchain(nullptr) || stale_ || swapchain_ == VK_NULL_HANDLE) {
      VkResult r = device_->Submit();
      return r == VK_ERROR_DEVICE_LOST ? Result::DeviceLost : Result::Occluded;
    }
  }

  VkDevice dev = device_->handle();
  // The image index is not known before the acquire, so this semaphore is picked by frame number:
  // frames 0, 1, 2, 3 use entries 0, 1, 2, 0. frame_ advances only after a successful acquire; an
  // out-of-date result leaves the semaphore unsignalled, so the retry below can use it again.
  VkSemaphore acquired = acquired_[frame_ % acquired_.size()];
  uint32_t index = 0;
  VkResult r = vkAcquireNextImageKHR(dev, swapchain_, UINT64_MAX, acquired, VK_NULL_HANDLE, &index);
  if (r == VK_ERROR_OUT_OF_DATE_KHR) {
    if (!CreateSwapchain(nullptr) || stale_ || swapchain_ == VK_NULL_HANDLE) {
      device_->Submit();
      return Result::Occluded;
    }
    r = vkAcquireNextImageKHR(dev, swapchain_, UINT64_MAX, acquired, VK_NULL_HANDLE, &index);
  }
  if (r == VK_ERROR_DEVICE_LOST) return Result::DeviceLost;
  if (r != VK_SUCCESS && r != VK_SUBOPTIMAL_KHR) {
    device_->Submit();
    stale_ = true;
    return Result::Failed;
  }
  if (r == VK_SUBOPTIMAL_KHR) stale_ = true;  // shown this time, rebuilt next time
  ++frame_;

  VkCommandBuffer cmd = device_->Commands();
  device_->Track(image);
  device_->Barrier();
  VkImage target = images_[index];
  // UNDEFINED discards the image's old contents, which is fine because the transfer overwrites all
  // of it. The source stage must match the TRANSFER stage at which Submit waits for `acquired`;
  // otherwise the layout change could run before the image is available.
  VkImageMemoryBarrier barrier{VK_STRUCTURE_TYPE_IMAGE_MEMORY_BARRIER};
  barrier.srcAccessMask = 0;
  barrier.dstAccessMask = VK_ACCESS_TRANSFER_WRITE_BIT;
  barrier.oldLayout = VK_IMAGE_LAYOUT_UNDEFINED;
  barrier.newLayout = VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL;
  barrier.srcQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
  barrier.dstQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
  barrier.image = target;
  barrier.subresourceRange = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, 1};
  vkCmdPipelineBarrier(cmd, VK_PIPELINE_STAGE_TRANSFER_BIT, VK_PIPELINE_STAGE_TRANSFER_BIT, 0, 0,
                       nullptr, 0, nullptr, 1, &barrier);

  const VkImageSubresourceLayers layers{VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1};
  // A copy moves raw texels, so it needs equal sizes and formats; into a B8G8R8A8 target it would
  // swap red and blue. The blit converts and scales: 800x600 into 1600x1200 uses LINEAR, while
  // equal sizes use NEAREST to keep each texel exact.
  if (image->format() == format_ && image->width() == extent_.width &&
      image->height() == extent_.height) {
    VkImageCopy copy{};
    copy.srcSubresource = layers;
    copy.dstSubresource = layers;
    copy.extent = {extent_.width, extent_.height, 1};
    vkCmdCopyImage(cmd, image->handle(), VK_IMAGE_LAYOUT_GENERAL, target,
                   VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, 1, &copy);
  } else {
    VkImageBlit blit{};
    blit.srcSubresource = layers;
    blit.dstSubresource = layers;
    blit.srcOffsets[1] = {static_cast<int32_t>(image->width()), static_cast<int32_t>(image->height()), 1};
    blit.dstOffsets[1] = {static_cast<int32_t>(extent_.width), static_cast<int32_t>(extent_.height), 1};
    bool sameSize = image->width() == extent_.width && image->height() == extent_.height;
    vkCmdBlitImage(cmd, image->handle(), VK_IMAGE_LAYOUT_GENERAL, target,
                   VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, 1, &blit,
                   sameSize ? VK_FILTER_NEAREST : VK_FILTER_LINEAR);
  }

  // No destination access is needed, as the `ready` semaphore makes the writes visible to the
  // presentation.
  barrier.srcAccessMask = VK_ACCESS_TRANSFER_WRITE_BIT;
  barrier.dstAccessMask = 0;
  barrier.oldLayout = VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL;
  barrier.newLayout = VK_IMAGE_LAYOUT_PRESENT_SRC_KHR;
  vkCmdPipelineBarrier(cmd, VK_PIPELINE_STAGE_TRANSFER_BIT, VK_PIPELINE_STAGE_BOTTOM_OF_PIPE_BIT, 0,
                       0, nullptr, 0, nullptr, 1, &barrier);

  // Picked by image, not by frame: getting the same index from a later acquire shows that the
  // earlier presentation of that image is over, so its semaphore can be signalled again.
  VkSemaphore ready = presentReady_[index];
  r = device_->Submit(acquired, VK_PIPELINE_STAGE_TRANSFER_BIT, ready);
  if (r == VK_ERROR_DEVICE_LOST) return Result::DeviceLost;
  if (r != VK_SUCCESS) return Result::Failed;

  VkPresentInfoKHR present{VK_STRUCTURE_TYPE_PRESENT_INFO_KHR};
  present.waitSemaphoreCount = 1;
  present.pWaitSemaphores = &ready;
  present.swapchainCount = 1;
  present.pSwapchains = &swapchain_;
  present.pImageIndices = &index;
  r = vkQueuePresentKHR(device_->queue(), &present);
  // The swapchain no longer fits the window. The frame counts as presented, and the next call
  // rebuilds.
  if (r == VK_ERROR_OUT_OF_DATE_KHR || r == VK_SUBOPTIMAL_KHR) {
    stale_ = true;
    return Result::Presented;
  }
  if (r == VK_ERROR_DEVICE_LOST) return Result::DeviceLost;
  return r == VK_SUCCESS ? Result::Presented : Result::Failed;
}

}  // namespace brimora::vk
