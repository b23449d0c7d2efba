// PNG output of captured frames.
#ifndef BRIMORA_TOOLS_CAPTURE_PNG_FILE_H
#define BRIMORA_TOOLS_CAPTURE_PNG_FILE_H

#include <cstdint>
#include <string>

// Writes a width x height picture of 8-bit RGBA pixels (rows top first, no
// padding) as an RGB PNG; alpha is dropped, since the demo's is always opaque.
bool WritePngFile(const std::string& path, const unsigned char* rgba, int32_t width, int32_t height,
                  std::string* error);

#endif
