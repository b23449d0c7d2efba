# What the Linux desktop build needs from Debian, checked in one place before
# any part is configured. Every missing piece is collected, and configuration
# stops with one message naming the Debian packages to install (the names of
# scripts/install-deps.sh), instead of leaving a part out. The optional parts
# are the options BRIMORA_TESTS, BRIMORA_BENCH and BRIMORA_FUZZ; their
# dependencies are asked for only when they are on. (The capture tool's MP4
# output needs ffmpeg, which it looks for when run.)

set(_brimora_missing_packages)
macro(_brimora_require found package)
  if(NOT ${found})
    list(APPEND _brimora_missing_packages ${package})
  endif()
endmacro()

# The demo and its tools: SDL2, Xlib, Vulkan, glslang with SPIRV-Tools, stb.
find_package(PkgConfig QUIET)
_brimora_require(PkgConfig_FOUND pkg-config)
find_package(SDL2 QUIET)
_brimora_require(SDL2_FOUND libsdl2-dev)
find_package(X11 QUIET)
_brimora_require(X11_FOUND libx11-dev)
find_package(Vulkan QUIET)
_brimora_require(Vulkan_FOUND libvulkan-dev)
find_package(Threads REQUIRED)
find_path(BRIMORA_GLSLANG_INCLUDE glslang/Public/ShaderLang.h)
set(_brimora_glslang_found TRUE)
foreach(lib glslang SPIRV glslang-default-resource-limits MachineIndependent HLSL OSDependent
            GenericCodeGen OGLCompiler)
  find_library(BRIMORA_LIB_${lib} NAMES ${lib})
  if(NOT BRIMORA_LIB_${lib})
    set(_brimora_glslang_found FALSE)
  endif()
endforeach()
if(NOT BRIMORA_GLSLANG_INCLUDE)
  set(_brimora_glslang_found FALSE)
endif()
_brimora_require(_brimora_glslang_found glslang-dev)
set(_brimora_spirv_tools_found TRUE)
foreach(lib SPIRV-Tools-opt SPIRV-Tools)
  find_library(BRIMORA_LIB_${lib} NAMES ${lib})
  if(NOT BRIMORA_LIB_${lib})
    set(_brimora_spirv_tools_found FALSE)
  endif()
endforeach()
_brimora_require(_brimora_spirv_tools_found spirv-tools)
find_path(BRIMORA_STB_DIR stb_image_write.h PATHS /usr/include/stb)
_brimora_require(BRIMORA_STB_DIR libstb-dev)

if(BRIMORA_TESTS)
  find_package(GTest QUIET)
  _brimora_require(GTest_FOUND libgtest-dev)
  find_package(Python3 QUIET COMPONENTS Interpreter)
  _brimora_require(Python3_Interpreter_FOUND python3)
  # The render tests draw on Vulkan drivers that run on the CPU (lavapipe,
  # and SwiftShader from Debian's chromium package) and run under the
  # validation layer.
  find_file(BRIMORA_LAVAPIPE_ICD NAMES lvp_icd.x86_64.json lvp_icd.aarch64.json PATHS /usr/share/vulkan/icd.d
            NO_DEFAULT_PATH)
  _brimora_require(BRIMORA_LAVAPIPE_ICD mesa-vulkan-drivers)
  if(NOT EXISTS ${BRIMORA_SWIFTSHADER_ICD})
    list(APPEND _brimora_missing_packages chromium)
  endif()
  find_file(BRIMORA_VALIDATION_LAYER VkLayer_khronos_validation.json PATHS /usr/share/vulkan/explicit_layer.d
            NO_DEFAULT_PATH)
  _brimora_require(BRIMORA_VALIDATION_LAYER vulkan-validationlayers)
endif()

if(BRIMORA_BENCH)
  find_package(benchmark QUIET)
  _brimora_require(benchmark_FOUND libbenchmark-dev)
  if(PkgConfig_FOUND)
    pkg_check_modules(LIBXMP QUIET IMPORTED_TARGET libxmp)
  endif()
  _brimora_require(LIBXMP_FOUND libxmp-dev)
endif()

if(_brimora_missing_packages)
  list(REMOVE_DUPLICATES _brimora_missing_packages)
  list(JOIN _brimora_missing_packages " " _brimora_list)
  message(FATAL_ERROR
    "Brimora cannot be built here: Debian packages are missing: ${_brimora_list}\n"
    "Install them with: sudo apt-get install ${_brimora_list}\n"
    "(or run: bash scripts/install-deps.sh). Parts can be left out with "
    "-DBRIMORA_TESTS=OFF or -DBRIMORA_BENCH=OFF.")
endif()
