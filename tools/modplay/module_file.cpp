/*
 * Loads a file or standard input into memory in chunks of up to 64 KiB. The size limit is tested
 * before a chunk is appended, so an endless input is dropped after at most one chunk too many.
 * Errors are reported once the stream is dealt with.
 */
#include "module_file.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <system_error>

bool ReadModuleFile(const std::string& path, std::vector<unsigned char>* image, std::string* error) {
  std::error_code ec;
  const bool standardInput = path == "-";
  if (!standardInput && std::filesystem::is_directory(path, ec)) {
    *error = path + ": is a folder, not a module file";
    return false;
  }
  std::FILE* file = standardInput ? stdin : std::fopen(path.c_str(), "rb");
  if (file == nullptr) {
    *error = "cannot open " + path + ": " + std::strerror(errno);
    return false;
  }
  image->clear();
  unsigned char chunk[65536];
  bool tooLong = false;
  while (!tooLong) {
    const size_t n = std::fread(chunk, 1, sizeof chunk, file);
    if (n == 0) break;
    if (image->size() + n > kLargestModuleImage) {
      tooLong = true;
    } else {
      image->insert(image->end(), chunk, chunk + n);
    }
  }
  const bool failed = std::ferror(file) != 0;
  // fclose may change errno, so the reason for a failed read is saved before it.
  const int readErrno = errno;
  // Standard input was not opened here, so it is left open.
  if (!standardInput) std::fclose(file);
  if (tooLong) {
    *error = path + ": longer than " + std::to_string(kLargestModuleImage) +
             " bytes, the largest module the layouts allow; not a module";
    image->clear();
    return false;
  }
  if (failed) {
    *error = "cannot read " + path + ": " + std::strerror(readErrno);
    return false;
  }
  return true;
}
