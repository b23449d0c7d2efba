#!/usr/bin/env bash
# The run command: installs what building and running needs (Debian 12; the
# test suite's packages are left to scripts/test.sh), builds the programs alone
# (the run preset: the release tree without tests and benchmarks) and starts
# the demo on this desktop. Its exit status is the demo's:
# 0 after the window was closed, 255 after the space bar.
#
# Without a display it cannot show anything: it says how to run the demo on
# a virtual display and renders its first seconds to files instead (PNG
# frames, the music as WAV, and an MP4 where ffmpeg is installed; see
# scripts/headless-capture.sh).
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh --run

cmake --preset run >/dev/null
cmake --build --preset run -j "$(nproc)"

demo=build/release/brimora
if [ -n "${DISPLAY:-}" ] || [ -n "${WAYLAND_DISPLAY:-}" ]; then
  # No sound card: the demo says "Failed creating mastering voice" once and
  # runs on without sound.
  exec "$demo"
fi

cat <<TEXT
No display: DISPLAY is not set, so the demo has nowhere to show its window.
On a desktop, run:  $demo
On a virtual display (nothing to watch, but it runs, e.g. for screenshots;
needs: sudo apt-get install xvfb xdotool x11-utils imagemagick):
  Xvfb :99 -screen 0 2560x1440x24 -nolisten tcp &
  DISPLAY=:99 SDL_AUDIODRIVER=dummy $demo
  # answer the resolution prompt (Return: 1280x720, Escape: 1920x1080):
  box=\$(DISPLAY=:99 xwininfo -root -children | awk '/"Guru Meditation"/ {print \$1}')
  DISPLAY=:99 xdotool windowfocus --sync "\$box" key Return
  DISPLAY=:99 import -window root shot.png   # a few seconds later: a screenshot
TEXT

exec bash scripts/headless-capture.sh
