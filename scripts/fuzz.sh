#!/usr/bin/env bash
# Runs every libFuzzer target of build/fuzz for a while, one after another.
#   bash scripts/fuzz.sh --seconds N     (default 60 seconds per target)
# Seeds come from fuzz/corpus/<target>; new inputs go to build/fuzz/corpus/<target>
# and crashes to build/fuzz/artifacts/. Build first: cmake --preset fuzz &&
# cmake --build --preset fuzz.
set -euo pipefail
cd "$(dirname "$0")/.."

seconds=60
while [ $# -gt 0 ]; do
  case "$1" in
    --seconds) seconds="$2"; shift 2 ;;
    *) echo "usage: bash scripts/fuzz.sh [--seconds N]" >&2; exit 2 ;;
  esac
done

build=build/fuzz
targets=(player)
mkdir -p "$build/artifacts"
for t in "${targets[@]}"; do
  bin="$build/fuzz/fuzz_$t"
  if [ ! -x "$bin" ]; then
    echo "fuzz.sh: $bin is missing; build the fuzz preset first" >&2
    exit 1
  fi
  mkdir -p "$build/corpus/$t"
  echo "== fuzzing $t for $seconds s"
  log="$build/fuzz-$t.log"
  set +e
  "$bin" "$build/corpus/$t" "fuzz/corpus/$t" \
    -max_total_time="$seconds" -max_len=16384 -timeout=20 -rss_limit_mb=2048 \
    -print_final_stats=1 -artifact_prefix="$build/artifacts/$t-" >"$log" 2>&1
  status=$?
  set -e
  tail -n 12 "$log"
  if [ "$status" -ne 0 ]; then
    echo "fuzz.sh: $t found a failure (exit $status); see $log and $build/artifacts/" >&2
    exit "$status"
  fi
done
