#!/usr/bin/env bash
# What the run command does on a machine with no display (after saying so):
# it renders the first seconds of the demo to files with brimora-capture
# instead of showing it, and says where they are. Needs the release build
# (build/release).
#
#   BRIMORA_CAPTURE_SECONDS  seconds to render (default 5)
#   BRIMORA_CAPTURE_DIR      folder for the frames and the music (default out/capture)
#   BRIMORA_CAPTURE          the program (default build/release/brimora-capture)
set -euo pipefail
cd "$(dirname "$0")/.."

seconds=${BRIMORA_CAPTURE_SECONDS:-5}
out=${BRIMORA_CAPTURE_DIR:-out/capture}
video="$out/brimora.mp4"

echo
echo "Rendering the demo's first $seconds seconds to files instead (1280x720, 30 frames per second)."

# Frames of an earlier, longer capture would otherwise stay beside the new ones.
rm -f "$out"/frame_*.png "$video"

args=(--size 1280x720 --fps 30 --seconds "$seconds" --out "$out")
if command -v ffmpeg >/dev/null 2>&1; then
  args+=(--mp4 "$video")
fi
"${BRIMORA_CAPTURE:-build/release/brimora-capture}" "${args[@]}"

frames=$(find "$out" -maxdepth 1 -name 'frame_*.png' | wc -l)
echo "Done:"
echo "  frames: $out/frame_00000.png ... ($frames PNG pictures)"
echo "  music:  $out/music.wav"
if [ -f "$video" ]; then
  echo "  video:  $video (H.264 with the music)"
else
  echo "  video:  none: install ffmpeg for an MP4 (bash scripts/install-deps.sh --with-video)"
fi
