# Cross build for 64-bit Windows with MinGW-w64 (Debian's g++-mingw-w64-x86-64-posix).
#
# The posix-threads variant of the compiler is used because the program's
# portable code may use std::thread and std::mutex, which the win32-threads
# variant does not provide in GCC 12. Its threads library (winpthread) is
# linked statically together with libgcc and libstdc++, so the executable
# needs nothing beyond the DLLs that Windows itself ships.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(BRIMORA_MINGW_PREFIX x86_64-w64-mingw32)

find_program(CMAKE_C_COMPILER NAMES ${BRIMORA_MINGW_PREFIX}-gcc-posix ${BRIMORA_MINGW_PREFIX}-gcc)
find_program(CMAKE_CXX_COMPILER NAMES ${BRIMORA_MINGW_PREFIX}-g++-posix ${BRIMORA_MINGW_PREFIX}-g++)
find_program(CMAKE_RC_COMPILER NAMES ${BRIMORA_MINGW_PREFIX}-windres)
if(NOT CMAKE_CXX_COMPILER OR NOT CMAKE_RC_COMPILER)
  message(FATAL_ERROR
    "MinGW-w64 not found (${BRIMORA_MINGW_PREFIX}-g++-posix, ${BRIMORA_MINGW_PREFIX}-windres): "
    "install g++-mingw-w64-x86-64-posix with scripts/install-deps.sh")
endif()

set(CMAKE_FIND_ROOT_PATH /usr/${BRIMORA_MINGW_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Static C and C++ runtimes (and winpthread): no MinGW DLL has to travel with
# the executable.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")
# Release executables leave the linker stripped of symbols and debugging
# sections, as Windows programs ship: build/windows/brimora.exe is then the
# very file the Wine smoke test runs and the zip carries (resources, the
# manifest among them, are not touched by stripping).
set(CMAKE_EXE_LINKER_FLAGS_RELEASE_INIT "-s")
