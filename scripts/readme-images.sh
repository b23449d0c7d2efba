#!/usr/bin/env bash
# Regenerates the README's pictures in docs/images/ with brimora-capture:
# the first frame, the greeting crossing the fractal, and the zoom later on.
# Each is one 1280x720 frame, scaled to 640x360 and stored as a small JPEG.
# With the web build (build/web) also the page in headless Chromium.
# Usage: bash scripts/readme-images.sh   (builds the release build first;
# BRIMORA_CAPTURE=path/to/brimora-capture uses that program instead)
set -euo pipefail
cd "$(dirname "$0")/.."

# shellcheck source=lib/capture-program.sh
source scripts/lib/capture-program.sh

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p docs/images

# name, second of the demo
shots=(
  "start 0"
  "greeting 5"
  "zoom 300"
)
for shot in "${shots[@]}"; do
  read -r name second <<<"$shot"
  "$capture" --fps 1 --frames "$second..$second" --out "$work/$name"
  frame=$(printf '%s/%s/frame_%05d.png' "$work" "$name" "$second")
  convert "$frame" -resize 640x360 -quality 85 "docs/images/$name.jpg"
  echo "docs/images/$name.jpg  (the demo at $second s)"
done

# The page in headless Chromium, when the web build exists.
if [ -f build/web/brimora.js ]; then
  /usr/bin/python3 tests/web/web_screenshot.py build/web docs/images/web.jpg
  echo "docs/images/web.jpg  (the page in headless Chromium at 5 s)"
fi
