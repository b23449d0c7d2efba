#!/usr/bin/env bash
# Runs every libFuzzer target of build/fuzz for a while, one after another.
#   bash scripts/fuzz.sh --seconds N     (default 60: N seconds in all, shared
#                                         evenly among the targets)
# Seeds come from fuzz/corpus/player (modules of every layout, made by
# fuzz/make_corpus.py); each target keeps what it finds in
# build/fuzz/corpus/<target>, and crashes go to build/fuzz/artifacts/. Build
# first: cmake --preset fuzz && cmake --build --preset fuzz.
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
# The player, and brimora-modplay's format gate, --check (both ways side by
# side, the clean ones rendered both ways and compared) and classic flow.
targets=(player modplay_judge modplay_check modplay_classic)
each=$(( seconds / ${#targets[@]} ))
if [ "$each" -lt 1 ]; then each=1; fi
mkdir -p "$build/artifacts"
for t in "${targets[@]}"; do
  bin="$build/fuzz/fuzz_$t"
  if [ ! -x "$bin" ]; then
    echo "fuzz.sh: $bin is missing; build the fuzz preset first" >&2
    exit 1
  fi
  mkdir -p "$build/corpus/$t"
  echo "== fuzzing $t for $each s"
  log="$build/fuzz-$t.log"
  set +e
  "$bin" "$build/corpus/$t" "fuzz/corpus/player" \
    -max_total_time="$each" -max_len=16384 -timeout=20 -rss_limit_mb=2048 \
    -print_final_stats=1 -artifact_prefix="$build/artifacts/$t-" >"$log" 2>&1
  status=$?
  set -e
  tail -n 12 "$log"
  if [ "$status" -ne 0 ]; then
    echo "fuzz.sh: $t found a failure (exit $status); see $log and $build/artifacts/" >&2
    exit "$status"
  fi
done
