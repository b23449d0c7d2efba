// brimora-modcheck FILE: what `brimora-modplay --check FILE` prints, with its
// exit status (0 nothing differs, 3 something does, 1 refused, 2 usage).
#include <cstdio>
#include <string>
#include <vector>

#include "module_check.h"
#include "module_file.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fputs("usage: brimora-modcheck FILE\n", stderr);
    return 2;
  }
  std::vector<unsigned char> image;
  std::string error;
  if (!ReadModuleFile(argv[1], &image, &error)) {
    std::fprintf(stderr, "brimora-modplay: %s\n", error.c_str());
    return 1;
  }
  return RunModuleCheck(argv[1], image, stdout, stderr);
}
