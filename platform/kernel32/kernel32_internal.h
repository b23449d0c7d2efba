// What the files of platform/kernel32 share: the one rule that differs
// between the C libraries underneath (glibc's pthreads on the desktop,
// Emscripten's in the browser), defined by system_linux.cpp or
// system_web.cpp, whichever the build takes.
#ifndef BRIMORA_PLATFORM_KERNEL32_INTERNAL_H
#define BRIMORA_PLATFORM_KERNEL32_INTERNAL_H

#include <windows.h>

namespace brimora::kernel32 {

// The stack size CreateThread asks pthreads for when the caller names one
// (requested is not zero).
SIZE_T ThreadStackSize(SIZE_T requested);

}  // namespace brimora::kernel32

#endif
