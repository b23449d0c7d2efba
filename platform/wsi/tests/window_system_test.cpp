// What the room tells the drawing side about SDL's windows: the handle behind
// an HWND, its drawable size, whether it takes a Vulkan surface, and the
// surface itself. A handle, and its size, outlive the HWND.
#include <gtest/gtest.h>
#include <vulkan/vulkan.h>
#include <windows.h>

#include <cstring>
#include <string>
#include <vector>

#include "fresh_process.h"
#include "scoped_environment.h"
#include "virtual_display.h"
#include "vulkan_surface.h"
#include "window_system.h"

namespace {

using brimora::wsi::NativeHandle;

LRESULT CALLBACK PlainProc(HWND hwnd, UINT message, WPARAM w, LPARAM l) {
  return DefWindowProcA(hwnd, message, w, l);
}

// A window whose client area is width x height, hidden.
HWND MakeWindow(int width, int height) {
  WNDCLASSEXA wc{};
  wc.cbSize = sizeof(wc);
  wc.lpfnWndProc = PlainProc;
  wc.lpszClassName = "RoomTestClass";
  RegisterClassExA(&wc);
  RECT rect{0, 0, width, height};
  AdjustWindowRect(&rect, WS_OVERLAPPEDWINDOW, FALSE);
  return CreateWindowExA(0, "RoomTestClass", "room", WS_OVERLAPPEDWINDOW, CW_USEDEFAULT, CW_USEDEFAULT,
                         rect.right - rect.left, rect.bottom - rect.top, nullptr, nullptr, nullptr, nullptr);
}

TEST(WindowSystem, AHandleAndItsDrawableSizeOutliveTheWindowWhoseHwndStopsResolving) {
  brimora::testing::InFreshProcess([] {
    brimora::testing::ScopedEnvironment environment;
    environment.Set("SDL_VIDEODRIVER", "offscreen");  // no display needed
    HWND hwnd = MakeWindow(320, 200);
    ASSERT_NE(hwnd, nullptr);
    NativeHandle window = brimora::wsi::NativeHandleOf(hwnd);
    ASSERT_NE(window, nullptr);
    UINT width = 0, height = 0;
    ASSERT_TRUE(brimora::wsi::DrawableSize(hwnd, &width, &height));
    EXPECT_EQ(width, 320u);
    EXPECT_EQ(height, 200u);
    // SDL's offscreen driver has no Vulkan: such a window is drawn for, never shown.
    EXPECT_FALSE(brimora::wsi::TakesVulkanSurface(window));

    HWND unknown = reinterpret_cast<HWND>(&width);
    EXPECT_EQ(brimora::wsi::NativeHandleOf(unknown), nullptr);
    EXPECT_FALSE(brimora::wsi::DrawableSize(unknown, &width, &height));
    EXPECT_FALSE(brimora::wsi::DrawableSize(NativeHandle{nullptr}, &width, &height));

    DefWindowProcA(hwnd, WM_CLOSE, 0, 0);
    EXPECT_EQ(brimora::wsi::NativeHandleOf(hwnd), nullptr);
    EXPECT_FALSE(brimora::wsi::DrawableSize(hwnd, &width, &height));
    width = height = 0;
    ASSERT_TRUE(brimora::wsi::DrawableSize(window, &width, &height));
    EXPECT_EQ(width, 320u);
    EXPECT_EQ(height, 200u);
  });
}

TEST(WindowSystem, AWindowOnADisplayTakesAVulkanSurfaceOnAnInstanceWithTheRoomsExtensions) {
  brimora::testing::InFreshProcess([] {
    brimora::testing::VirtualDisplay display("1280x1024x24");
    ASSERT_TRUE(display.ok()) << display.error();
    brimora::testing::ScopedEnvironment environment;
    environment.Unset("SDL_VIDEODRIVER");
    HWND hwnd = MakeWindow(320, 200);
    ASSERT_NE(hwnd, nullptr);
    NativeHandle window = brimora::wsi::NativeHandleOf(hwnd);
    ASSERT_TRUE(brimora::wsi::TakesVulkanSurface(window));
    UINT width = 0, height = 0;
    ASSERT_TRUE(brimora::wsi::DrawableSize(hwnd, &width, &height));
    EXPECT_EQ(width, 320u);
    EXPECT_EQ(height, 200u);

    // VK_KHR_surface and those of the room's extensions the loader offers,
    // as the Vulkan backend's instance enables them.
    uint32_t count = 0;
    vkEnumerateInstanceExtensionProperties(nullptr, &count, nullptr);
    std::vector<VkExtensionProperties> available(count);
    vkEnumerateInstanceExtensionProperties(nullptr, &count, available.data());
    auto offered = [&available](const char* name) {
      for (const VkExtensionProperties& e : available) {
        if (std::strcmp(e.extensionName, name) == 0) return true;
      }
      return false;
    };
    ASSERT_TRUE(offered(VK_KHR_SURFACE_EXTENSION_NAME));
    std::vector<const char*> extensions{VK_KHR_SURFACE_EXTENSION_NAME};
    for (const char* name : brimora::wsi::VulkanSurfaceExtensions()) {
      if (offered(name)) extensions.push_back(name);
    }
    VkInstanceCreateInfo info{VK_STRUCTURE_TYPE_INSTANCE_CREATE_INFO, nullptr, 0, nullptr, 0, nullptr,
                              static_cast<uint32_t>(extensions.size()), extensions.data()};
    VkInstance instance = VK_NULL_HANDLE;
    ASSERT_EQ(vkCreateInstance(&info, nullptr, &instance), VK_SUCCESS);

    VkSurfaceKHR surface = VK_NULL_HANDLE;
    std::string error;
    EXPECT_TRUE(brimora::wsi::CreateVulkanSurface(window, instance, &surface, &error)) << error;
    EXPECT_NE(surface, VK_NULL_HANDLE);
    // The surface is released after the window, as a swap chain's may be.
    DefWindowProcA(hwnd, WM_CLOSE, 0, 0);
    if (surface != VK_NULL_HANDLE) vkDestroySurfaceKHR(instance, surface, nullptr);
    vkDestroyInstance(instance, nullptr);
  });
}

}  // namespace
