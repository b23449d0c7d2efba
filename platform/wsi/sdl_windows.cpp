// The room's desktop part: the SDL window behind an HWND (platform/sdl), its
// drawable size and its Vulkan surface, on SDL's Vulkan support. A
// NativeHandle here is the SDL window itself.
#include <SDL.h>
#include <SDL_vulkan.h>

#include <algorithm>

#include "sdl_windowing.h"
#include "vulkan_surface.h"
#include "window_system.h"

namespace brimora::wsi {
namespace {

SDL_Window* SdlWindow(NativeHandle window) {
  return reinterpret_cast<SDL_Window*>(const_cast<NativeWindow*>(window));
}

}  // namespace

NativeHandle NativeHandleOf(HWND hWnd) {
  return reinterpret_cast<NativeHandle>(brimora::sdl::SdlWindowOf(hWnd));
}

bool DrawableSize(HWND hWnd, UINT* width, UINT* height) {
  return DrawableSize(NativeHandleOf(hWnd), width, height);
}

bool DrawableSize(NativeHandle window, UINT* width, UINT* height) {
  if (window == nullptr) return false;
  int w = 0, h = 0;
  SDL_Vulkan_GetDrawableSize(SdlWindow(window), &w, &h);
  *width = static_cast<UINT>(std::max(w, 0));
  *height = static_cast<UINT>(std::max(h, 0));
  return true;
}

std::vector<const char*> VulkanSurfaceExtensions() {
  return {"VK_KHR_xlib_surface", "VK_KHR_xcb_surface", "VK_KHR_wayland_surface"};
}

// The user32 backend makes its windows with SDL_WINDOW_VULKAN where the
// video driver has Vulkan (platform/sdl/window.cpp).
bool TakesVulkanSurface(NativeHandle window) {
  return (SDL_GetWindowFlags(SdlWindow(window)) & SDL_WINDOW_VULKAN) != 0;
}

bool CreateVulkanSurface(NativeHandle window, VkInstance instance, VkSurfaceKHR* surface,
                         std::string* error) {
  if (!SDL_Vulkan_CreateSurface(SdlWindow(window), instance, surface)) {
    *surface = VK_NULL_HANDLE;
    if (error) *error = std::string("SDL_Vulkan_CreateSurface: ") + SDL_GetError();
    return false;
  }
  return true;
}

}  // namespace brimora::wsi
