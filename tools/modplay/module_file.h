// Reading a module file from outside, bounded in size.
#ifndef BRIMORA_TOOLS_MODPLAY_MODULE_FILE_H
#define BRIMORA_TOOLS_MODPLAY_MODULE_FILE_H

#include <cstddef>
#include <string>
#include <vector>

// The largest image the layouts allow: the 31-sample header (1,084 bytes),
// 256 patterns of 8 channels (2,048 bytes each) and 31 samples of 131,070
// bytes. Nothing longer can be a module.
constexpr size_t kLargestModuleImage = 1084 + 256 * 2048 + 31 * 131070;

// Reads at most kLargestModuleImage bytes ("-" reads standard input); a longer file (or a device or FIFO
// that never ends) is refused without reading further. Returns false with a
// message (without the program name) on any failure.
bool ReadModuleFile(const std::string& path, std::vector<unsigned char>* image, std::string* error);

#endif
