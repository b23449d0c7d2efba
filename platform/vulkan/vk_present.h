// Presentation of a rendered image in a window: a Vulkan surface made by the
// window-system room (platform/wsi, vulkan_surface.h) and a FIFO swapchain. The image the layer renders
// to (the Direct3D back buffer) is never a swapchain image itself; each
// Present copies it into the next swapchain image, stretched to the window's
// current size as a windowed Direct3D swap chain is, and queues that.
#ifndef BRIMORA_PLATFORM_VULKAN_VK_PRESENT_H
#define BRIMORA_PLATFORM_VULKAN_VK_PRESENT_H

#include <memory>
#include <string>
#include <vector>

#include "vk_device.h"
#include "window_system.h"

namespace brimora::vk {

class Presenter {
 public:
  enum class Result { Presented, Occluded, Failed, DeviceLost };

  // `window` must take Vulkan surfaces (wsi::TakesVulkanSurface). Null (with
  // a reason in *error) when no surface or swapchain can be made for it.
  static std::unique_ptr<Presenter> Create(Device* device, wsi::NativeHandle window, std::string* error);
  ~Presenter();
  Presenter(const Presenter&) = delete;
  Presenter& operator=(const Presenter&) = delete;

  // Submits the open batch with a copy of `image` (in GENERAL layout) into
  // the next swapchain image and queues that image for display; FIFO, so at
  // most the swapchain's length of frames waits for the display. A window
  // with no visible area gets Occluded: the batch is submitted, nothing shown.
  Result Present(const std::shared_ptr<Image>& image);

 private:
  Presenter(Device* device, wsi::NativeHandle window) : device_(device), window_(window) {}
  bool CreateSwapchain(std::string* error);
  void DestroySwapchain();

  Device* device_;
  wsi::NativeHandle window_;
  VkSurfaceKHR surface_ = VK_NULL_HANDLE;
  VkSwapchainKHR swapchain_ = VK_NULL_HANDLE;
  VkFormat format_ = VK_FORMAT_UNDEFINED;
  VkExtent2D extent_{0, 0};
  std::vector<VkImage> images_;
  std::vector<VkSemaphore> presentReady_;  // one per swapchain image
  std::vector<VkSemaphore> acquired_;      // a small ring, see Present
  size_t frame_ = 0;
  bool stale_ = false;
};

}  // namespace brimora::vk

#endif
