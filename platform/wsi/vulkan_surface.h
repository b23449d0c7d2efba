// The window system for the Vulkan drawing backend (platform/vulkan): the
// instance's window-system extensions and a Vulkan surface for a window.
// Defined by the room's desktop part (sdl_windows.cpp), on SDL's Vulkan
// support, so that platform/vulkan itself neither calls SDL nor includes its
// headers. Included by platform/vulkan only.
#ifndef BRIMORA_PLATFORM_WSI_VULKAN_SURFACE_H
#define BRIMORA_PLATFORM_WSI_VULKAN_SURFACE_H

#include <vulkan/vulkan.h>

#include <string>
#include <vector>

#include "window_system.h"

namespace brimora::wsi {

// The window-system surface extensions a window of this room may need (those
// SDL may ask for: Xlib, XCB, Wayland). An instance that enables those of
// them the loader offers, besides VK_KHR_surface, can present to any window.
std::vector<const char*> VulkanSurfaceExtensions();

// Whether a Vulkan surface can be made for the window: false for a window
// made without Vulkan (SDL's offscreen video driver, which serves where there
// is no display), which can still be drawn for but never shown.
bool TakesVulkanSurface(NativeHandle window);

// A surface for the window on `instance`, which the caller destroys
// (vkDestroySurfaceKHR) before the instance, in any order with the window's
// destruction. False, with SDL's reason in *error, when none can be made.
bool CreateVulkanSurface(NativeHandle window, VkInstance instance, VkSurfaceKHR* surface,
                         std::string* error);

}  // namespace brimora::wsi

#endif
