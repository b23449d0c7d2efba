#!/usr/bin/env bash
# Runs every gtest binary of a build tree directly, the way a developer does,
# repeated and shuffled (--gtest_repeat=N --gtest_shuffle), once with DISPLAY
# unset and once on a private virtual display, and reports each binary. A
# binary passes only if it passes in both runs: a test that leaves the process
# changed for the next one (environment, globals, a display it unset) shows up
# here and not under ctest, which starts one process per test.
#
#   bash scripts/check-test-binaries.sh [BUILD_DIR]     (default build/release)
#
# REPEAT (default 20) sets the repeat count. The drawing tests run on a CPU
# Vulkan driver, a few seconds a frame: the binaries named in SLOW_BINARIES
# run SLOW_REPEAT times (default 3), still shuffled. A binary is found through
# ctest (every test with a --gtest_filter argument names one). Logs go to
# BUILD_DIR/check-test-binaries/. Exit status 0 when every binary passed.
set -euo pipefail
cd "$(dirname "$0")/.."

build="${1:-build/release}"
repeat="${REPEAT:-20}"
slow_repeat="${SLOW_REPEAT:-3}"
slow_binaries="${SLOW_BINARIES:-brimora_render_tests brimora_capture_tool_tests}"
per_run_limit="${PER_RUN_LIMIT:-3600}"  # seconds; a hung binary is a failure, not a hung script

if [ ! -f "$build/CTestTestfile.cmake" ]; then
  echo "check-test-binaries: $build is not a configured build tree with tests" >&2
  exit 2
fi

mapfile -t binaries < <(ctest --test-dir "$build" --show-only=json-v1 | python3 -c '
import json, sys
seen = []
for test in json.load(sys.stdin).get("tests", []):
    command = test.get("command") or []
    if command and any(a.startswith("--gtest_filter=") for a in command[1:]):
        if command[0] not in seen:
            seen.append(command[0])
print("\n".join(seen))
')
if [ "${#binaries[@]}" -eq 0 ]; then
  echo "check-test-binaries: no gtest binaries registered in $build" >&2
  exit 2
fi

# shellcheck source=lib/virtual-display.sh
source scripts/lib/virtual-display.sh
trap stop_virtual_display EXIT
start_virtual_display
display="$DISPLAY"
unset DISPLAY
# No sound card is assumed: SDL's dummy driver unless a test chooses another.
export SDL_AUDIODRIVER="${SDL_AUDIODRIVER:-dummy}"

logs="$build/check-test-binaries"
mkdir -p "$logs"
failed=0
printf '%-36s %-8s %-22s %-22s\n' binary repeat "DISPLAY unset" "DISPLAY set"
for binary in "${binaries[@]}"; do
  name=$(basename "$binary")
  n="$repeat"
  case " $slow_binaries " in *" $name "*) n="$slow_repeat" ;; esac
  results=()
  for state in unset set; do
    log="$logs/$name.$state.log"
    started=$(date +%s)
    status=0
    if [ "$state" = set ]; then
      (cd "$(dirname "$binary")" && DISPLAY="$display" timeout -k 10 "$per_run_limit" \
        "$binary" --gtest_repeat="$n" --gtest_shuffle) >"$log" 2>&1 || status=$?
    else
      (cd "$(dirname "$binary")" && env -u DISPLAY -u WAYLAND_DISPLAY timeout -k 10 "$per_run_limit" \
        "$binary" --gtest_repeat="$n" --gtest_shuffle) >"$log" 2>&1 || status=$?
    fi
    seconds=$(( $(date +%s) - started ))
    skipped=$(grep -c '^\[  SKIPPED \]' "$log" || true)
    if [ "$status" -eq 0 ]; then
      results+=("ok ${seconds}s skip=$skipped")
    else
      results+=("FAIL($status) ${seconds}s")
      failed=1
      echo "---- $name, DISPLAY $state: failures (log $log)"
      grep -E '^\[  FAILED  \]|Failure$|^.*: Failure' "$log" | sort | uniq -c | head -20 || true
    fi
  done
  printf '%-36s %-8s %-22s %-22s\n' "$name" "$n" "${results[0]}" "${results[1]}"
done
exit "$failed"
