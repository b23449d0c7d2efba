#!/usr/bin/env bash
# Installs the Debian 12 packages that building, running and testing Brimora need.
# Safe to run again: apt-get skips what is already there. Needs root (or sudo).
set -euo pipefail

packages=(
  # build
  cmake ninja-build g++ clang libclang-rt-14-dev pkg-config
  libgtest-dev libgmock-dev libbenchmark-dev
  # platform layer
  libsdl2-dev libvulkan-dev glslang-dev glslang-tools spirv-tools
  # software Vulkan (lavapipe) for machines without a GPU
  mesa-vulkan-drivers
  # tools and their tests
  libstb-dev libxmp-dev python3
  # headless runs: virtual display, simulated keys, screenshots
  xvfb xdotool x11-utils imagemagick
  # the core X fonts SDL's own message box draws with (Xvfb has only 'fixed')
  xfonts-base
  # the Windows build (MinGW-w64, posix threads) and the Debian 13 root its Wine runs in
  g++-mingw-w64-x86-64-posix debootstrap
  # a second Vulkan driver (SwiftShader, shipped by chromium) and the validation layers
  vulkan-validationlayers
  # the web build (Emscripten, offline with its frozen cache; shaders translated by
  # spirv-cross) and its tests in headless Chromium, driven over the DevTools protocol
  emscripten node-acorn spirv-cross chromium python3-websocket
  # the module player's terminal tests
  tmux
  # packages: the .deb (dpkg-shlibdeps, lintian) and the Windows zip
  dpkg-dev fakeroot lintian zip unzip
  # the manual pages' test renders them
  man-db
)

if [ "${1:-}" = "--with-video" ]; then packages+=(ffmpeg); fi

sudo_cmd=()
if [ "$(id -u)" -ne 0 ]; then sudo_cmd=(sudo); fi

# The web page's service worker comes from npm at build time: Debian's npm,
# unless a Node.js that brings its own npm is installed.
if ! command -v npm >/dev/null 2>&1; then packages+=(npm); fi

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done

if [ "${#missing[@]}" -gt 0 ]; then
  echo "Installing: ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  "${sudo_cmd[@]}" apt-get update -qq
  "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi
