#!/usr/bin/env bash
# Installs the Debian 12 packages Brimora needs, by purpose:
#
#   install-deps.sh [--run] [--test] [--with-video]
#
#   --run         building and running the programs (what scripts/run.sh needs)
#   --test        everything else the test suite needs: test and benchmark
#                 libraries, the virtual display and its tools, the Windows,
#                 web and package builds, the Vulkan validation layers
#   --with-video  ffmpeg, for brimora-capture's MP4 output
#
# Without arguments it installs --run and --test. Safe to run again: only what is
# missing is installed, and apt shows what it does. Needs root (or sudo).
set -euo pipefail

run_packages=(
  # compiler and build tools
  cmake ninja-build g++ pkg-config
  # the platform layer: SDL2, Vulkan, glslang with SPIRV-Tools (HLSL to SPIR-V), and
  # Xlib for the handlers of a lost X display
  libsdl2-dev libvulkan-dev glslang-dev spirv-tools libx11-dev
  # PNG output of brimora-capture
  libstb-dev
  # software Vulkan (lavapipe) for machines without a GPU
  mesa-vulkan-drivers
  # the core X fonts SDL's own message box draws with
  xfonts-base
)

test_packages=(
  # test and benchmark libraries, the fuzzing compiler, ThreadSanitizer's runtime
  clang libclang-rt-14-dev libgtest-dev libgmock-dev libbenchmark-dev libxmp-dev python3 libtsan2
  # headless runs: virtual display, simulated keys, screenshots
  xvfb xdotool x11-utils imagemagick
  # the Windows build (MinGW-w64, posix threads) and the Debian 13 root its Wine runs in
  g++-mingw-w64-x86-64-posix debootstrap
  # a second Vulkan driver (SwiftShader, shipped by chromium) and the validation layers
  vulkan-validationlayers
  # the web build (Emscripten, offline with its frozen cache; shaders translated by
  # glslangValidator and spirv-cross) and its tests in headless Chromium, driven over
  # the DevTools protocol
  emscripten node-acorn glslang-tools spirv-cross chromium python3-websocket
  # and in Firefox on a virtual display (Mesa's GL), driven over WebDriver BiDi
  firefox-esr libgl1-mesa-dri
  # the module player's terminal tests
  tmux
  # the end-to-end test that slows the program's writes (fault injection)
  strace
  # brimora-modplay's classic way against the module players libxmp (above) and
  # libopenmpt, on the real modules of four game packages (9 MB together)
  libopenmpt-dev tecnoballz-data freedroid-data circuslinux-data gemdropx
  # packages: the .deb (dpkg-shlibdeps, lintian; its menu entry and AppStream
  # metainfo checked by desktop-file-validate and appstreamcli) and the Windows zip
  dpkg-dev fakeroot lintian zip unzip desktop-file-utils appstream
  # the manual pages' test renders them
  man-db
)

packages=()
for arg in "$@"; do
  case "$arg" in
    --run) packages+=("${run_packages[@]}") ;;
    --test) packages+=("${test_packages[@]}") ;;
    --with-video) packages+=(ffmpeg) ;;
    *) echo "install-deps.sh: unknown argument '$arg' (use --run, --test, --with-video)" >&2; exit 2 ;;
  esac
done
if [ "$#" -eq 0 ]; then packages+=("${run_packages[@]}" "${test_packages[@]}"); fi

sudo_cmd=()
if [ "$(id -u)" -ne 0 ]; then sudo_cmd=(sudo); fi

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done

if [ "${#missing[@]}" -gt 0 ]; then
  echo "Installing the Debian packages: ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  "${sudo_cmd[@]}" apt-get update
  "${sudo_cmd[@]}" apt-get install -y --no-install-recommends "${missing[@]}"
fi
