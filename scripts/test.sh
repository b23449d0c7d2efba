#!/usr/bin/env bash
# Builds and runs the whole test suite: the release build and its tests (on
# lavapipe, SwiftShader and under the Vulkan validation layer), the web build in
# headless Chromium and Firefox, a short fuzzing run, the Windows build under Wine, the
# packages in a clean Debian root, the debug build with AddressSanitizer and
# UndefinedBehaviorSanitizer, and the build with ThreadSanitizer. Installs what
# it needs first. Works headless: starts its own virtual display.
set -euo pipefail
cd "$(dirname "$0")/.."

# Each stage's time in seconds, one line a stage, in build/stage-times.txt
# (written as the run goes: a failed run keeps the stages it went through, the
# last one up to its failure; nothing is printed after the last test runner's
# summary).
mkdir -p build
stage_file=build/stage-times.txt
: >"$stage_file"
stage_name=""
stage_start=$SECONDS
stage() {
  if [ -n "$stage_name" ]; then
    echo "$(( SECONDS - stage_start )) s  $stage_name" >>"$stage_file"
  fi
  stage_name="$1"
  stage_start=$SECONDS
  if [ -n "$stage_name" ]; then echo "== $stage_name"; fi
}
trap 'stage ""' EXIT

stage "Debian packages the suite needs"
bash scripts/install-deps.sh --run --test

jobs=$(nproc)

# Tests that draw into a window or simulate keys need an X server; CI has none.
# A private one, on a display number the server picks (scripts/lib/virtual-display.sh).
if [ -z "${DISPLAY:-}" ]; then
  source scripts/lib/virtual-display.sh
  trap 'stop_virtual_display; stage ""' EXIT
  start_virtual_display 2560x1440x24
fi
# No sound card here: SDL's dummy driver unless a test chooses another one.
export SDL_AUDIODRIVER="${SDL_AUDIODRIVER:-dummy}"

stage "release build"
cmake --preset release >/dev/null
cmake --build --preset release -j "$jobs"
ctest --preset release -j "$jobs"

stage "web build (Emscripten) and its tests in headless Chromium and in Firefox"
cmake --preset web >/dev/null
cmake --build --preset web -j "$jobs"
ctest --preset web

stage "short fuzzing run"
cmake --preset fuzz >/dev/null
cmake --build --preset fuzz -j "$jobs"
bash scripts/fuzz.sh --seconds "${BRIMORA_FUZZ_SECONDS:-60}"

stage "Windows executable (MinGW-w64) and its smoke test under Wine"
cmake --preset windows >/dev/null
cmake --build --preset windows -j "$jobs"
smoked_exe_sha256=$(sha256sum build/windows/brimora.exe | cut -d' ' -f1)
bash tests/windows/smoke.sh build/windows/brimora.exe

# After the smoke test, from the same builds: the zip must carry the tested exe.
stage "packages (.deb, Windows zip) and their install test in a clean Debian 12"
bash scripts/package.sh
bash tests/package/install-test.sh --exe-sha256 "$smoked_exe_sha256"

stage "debug build with sanitizers"
cmake --preset debug >/dev/null
cmake --build --preset debug -j "$jobs"
ctest --preset debug -j "$jobs"

# The platform layer, the player, the tools, the program's shell and the
# end-to-end runs with every thread of ours instrumented. The test preset
# selects them by label and sets TSAN_OPTIONS: the first report ends the
# process with a failing status, suppressions (code not ours only) come from
# scripts/sanitizer/tsan.supp, and tsan.stage_self_test fails unless a race
# planted on purpose is reported.
stage "ThreadSanitizer build and its tests"
cmake --preset tsan >/dev/null
cmake --build --preset tsan -j "$jobs"
ctest --preset tsan -j "$jobs"
