// The demo's icon on its windows: the carried PNG (embedded by the build as
// g_BrimoraWindowIcon) decoded with stb_image into an RGBA surface once.
#include "window_icon.h"

#define STB_IMAGE_IMPLEMENTATION
#define STB_IMAGE_STATIC
#define STBI_ONLY_PNG
#define STBI_NO_STDIO
#define STBI_NO_LINEAR
#define STBI_NO_HDR
#include <stb_image.h>

#include <mutex>

extern const unsigned char g_BrimoraWindowIcon[];
extern const unsigned long g_BrimoraWindowIconSize;

namespace brimora::sdl {
namespace {

// The decoded picture, kept for the life of the process (a few windows at
// most ever take it).
SDL_Surface* Icon() {
  static std::once_flag once;
  static SDL_Surface* icon = nullptr;
  std::call_once(once, [] {
    int width = 0;
    int height = 0;
    int channels = 0;
    stbi_uc* pixels = stbi_load_from_memory(g_BrimoraWindowIcon,
                                            static_cast<int>(g_BrimoraWindowIconSize), &width,
                                            &height, &channels, 4);
    if (pixels == nullptr) return;
    SDL_Surface* view = SDL_CreateRGBSurfaceWithFormatFrom(pixels, width, height, 32, width * 4,
                                                           SDL_PIXELFORMAT_RGBA32);
    // A copy that owns its pixels, so stb's buffer can go.
    if (view != nullptr) icon = SDL_ConvertSurfaceFormat(view, SDL_PIXELFORMAT_RGBA32, 0);
    SDL_FreeSurface(view);
    stbi_image_free(pixels);
  });
  return icon;
}

}  // namespace

void SetWindowIcon(SDL_Window* window) {
  if (SDL_Surface* icon = Icon()) SDL_SetWindowIcon(window, icon);
}

}  // namespace brimora::sdl
