#!/usr/bin/env bash
# Builds and runs the whole test suite: the release build and its tests (on
# lavapipe, SwiftShader and under the Vulkan validation layer), the web build in
# headless Chromium, a short fuzzing run, the Windows build under Wine, the
# packages in a clean Debian root, and the debug build with AddressSanitizer and
# UndefinedBehaviorSanitizer. Installs what it needs first. Works headless:
# starts its own virtual display.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh

jobs=$(nproc)

# Tests that draw into a window or simulate keys need an X server; CI has none.
if [ -z "${DISPLAY:-}" ]; then
  display=":97"
  Xvfb "$display" -noreset -screen 0 2560x1440x24 -nolisten tcp >/dev/null 2>&1 &
  xvfb_pid=$!
  trap 'kill $xvfb_pid 2>/dev/null || true' EXIT
  export DISPLAY="$display"
  for _ in $(seq 50); do xdpyinfo >/dev/null 2>&1 && break; sleep 0.1; done
fi
# No sound card here: SDL's dummy driver unless a test chooses another one.
export SDL_AUDIODRIVER="${SDL_AUDIODRIVER:-dummy}"

echo "== release build"
cmake --preset release >/dev/null
cmake --build --preset release -j "$jobs"
ctest --preset release -j "$jobs"

echo "== web build (Emscripten) and its tests in headless Chromium"
cmake --preset web >/dev/null
cmake --build --preset web -j "$jobs"
ctest --preset web

if [ -f fuzz/CMakeLists.txt ]; then
  echo "== short fuzzing run"
  cmake --preset fuzz >/dev/null
  cmake --build --preset fuzz -j "$jobs"
  bash scripts/fuzz.sh --seconds "${BRIMORA_FUZZ_SECONDS:-60}"
fi

echo "== Windows executable (MinGW-w64) and its smoke test under Wine"
cmake --preset windows >/dev/null
cmake --build --preset windows -j "$jobs"
smoked_exe_sha256=$(sha256sum build/windows/brimora.exe | cut -d' ' -f1)
bash tests/windows/smoke.sh build/windows/brimora.exe

# After the smoke test, from the same builds: the zip must carry the tested exe.
echo "== packages (.deb, Windows zip) and their install test in a clean Debian 12"
bash scripts/package.sh
bash tests/package/install-test.sh --exe-sha256 "$smoked_exe_sha256"

echo "== debug build with sanitizers"
cmake --preset debug >/dev/null
cmake --build --preset debug -j "$jobs"
ctest --preset debug -j "$jobs"

