/*
 * Packs the pixels to RGB, encodes them in memory with stb_image_write and hands the finished
 * bytes to WriteWholeFile. No file is opened until encoding has succeeded, so a failed encode
 * leaves nothing on disk.
 */
#include "png_file.h"

#include <vector>

#include "output_file.h"

#define STB_IMAGE_WRITE_IMPLEMENTATION
#define STB_IMAGE_WRITE_STATIC
#include <stb_image_write.h>

namespace {

// The encoder may deliver its output in several consecutive pieces, so each is added at the end.
void AppendBytes(void* context, void* data, int size) {
  auto* out = static_cast<std::vector<unsigned char>*>(context);
  const auto* bytes = static_cast<const unsigned char*>(data);
  out->insert(out->end(), bytes, bytes + size);
}

}  // namespace

bool WritePngFile(const std::string& path, const unsigned char* rgba, int32_t width, int32_t height,
                  std::string* error) {
  std::vector<unsigned char> rgb(static_cast<size_t>(width) * static_cast<size_t>(height) * 3);
  for (size_t i = 0, n = rgb.size() / 3; i < n; ++i) {
    rgb[3 * i + 0] = rgba[4 * i + 0];
    rgb[3 * i + 1] = rgba[4 * i + 1];
    rgb[3 * i + 2] = rgba[4 * i + 2];
  }
  std::vector<unsigned char> png;
  png.reserve(rgb.size() / 2);
  // The last argument is the row stride in bytes: 3840 for 1280 pixels.
  if (stbi_write_png_to_func(AppendBytes, &png, width, height, 3, rgb.data(), width * 3) == 0) {
    *error = "cannot encode " + path + " as PNG";
    return false;
  }
  return WriteWholeFile(path, png.data(), png.size(), error);
}
