#!/usr/bin/env bash
# The menu entry's command inside the clean Debian root (run by
# in-root-checks.sh in a network namespace of its own, so that the X server
# started here and its clients cannot meet the host's displays on abstract
# sockets): on a virtual display whose number Xvfb picks, the command the
# entry names comes up with the resolution prompt; Return answers it, the
# window comes with the demo's icon and the window class the entry names,
# and the space bar ends the demo with status 255.
#
# Usage (inside the root): in-root-menu-entry.sh PATH/TO/ENTRY.desktop
set -euo pipefail

entry="$1"
test_dir=/tmp/brimora-test
say() { echo "install test: $*"; }
fail() { echo "install test: FAILED: $*" >&2; exit 1; }

try_exec=$(sed -n 's/^TryExec=//p' "$entry")
command -v "$try_exec" >/dev/null || fail "the entry's TryExec '$try_exec' is not a command"
# (field codes such as %f stand for files the menu would pass: none here)
command_line=$(sed -n 's/^Exec=//p' "$entry" | sed 's/ *%[fFuUdDnNickvm]//g')
wm_class=$(sed -n 's/^StartupWMClass=//p' "$entry")

Xvfb -displayfd 5 -screen 0 1600x1200x24 -nolisten tcp 5>"$test_dir/xvfb.display" 2>"$test_dir/xvfb.log" &
xvfb_pid=$!
demo_pid=""
stop() {
  if [ -n "$demo_pid" ]; then kill "$demo_pid" 2>/dev/null || true; fi
  kill "$xvfb_pid" 2>/dev/null || true
  wait 2>/dev/null || true
}
trap stop EXIT
for _ in $(seq 300); do [ -s "$test_dir/xvfb.display" ] && break; sleep 0.1; done
[ -s "$test_dir/xvfb.display" ] || fail "Xvfb did not start: $(cat "$test_dir/xvfb.log")"
export DISPLAY=":$(cat "$test_dir/xvfb.display")"

SDL_AUDIODRIVER=dummy sh -c "$command_line" >"$test_dir/menu-entry.log" 2>&1 &
demo_pid=$!

# Waits up to $2 seconds for a shown top-level window named exactly $1 (as
# the X server lists them); prints its id.
window_named() {
  local id
  for _ in $(seq $(( $2 * 5 ))); do
    for id in $(xwininfo -root -children 2>/dev/null | grep -F "\"$1\": " | awk '{print $1}'); do
      if xwininfo -id "$id" 2>/dev/null | grep -q IsViewable; then echo "$id"; return 0; fi
    done
    kill -0 "$demo_pid" 2>/dev/null || return 1
    sleep 0.2
  done
  return 1
}
windows() { xwininfo -root -children 2>/dev/null | grep -o '"[^"]*"' | tr '\n' ' '; }

prompt=$(window_named "Guru Meditation" 90) ||
  fail "'$command_line' showed no resolution prompt (windows: $(windows)): $(tail -n 5 "$test_dir/menu-entry.log")"
xdotool windowfocus --sync "$prompt" key Return
window=$(window_named Brimora 90) ||
  fail "no window \"Brimora\" after the answer (windows: $(windows)): $(tail -n 5 "$test_dir/menu-entry.log")"
class=$(xprop -id "$window" WM_CLASS)
grep -q "\"$wm_class\"" <<<"$class" || fail "the window's class is $class, the entry's StartupWMClass $wm_class"
icon_size=$(xprop -id "$window" -notype 32c _NET_WM_ICON |
            sed -n 's/^_NET_WM_ICON = \([0-9]*\), \([0-9]*\),.*/\1x\2/p')
[ "$icon_size" = "128x128" ] || fail "the window has no 128x128 icon ($(xprop -id "$window" _NET_WM_ICON | head -c 80))"
xdotool windowfocus --sync "$window" key space
set +e; wait "$demo_pid"; status=$?; set -e
demo_pid=""
[ "$status" -eq 255 ] || fail "the demo ended with status $status after the space bar: $(tail -n 5 "$test_dir/menu-entry.log")"
say "menu entry: '$command_line' asked, opened its window (class $wm_class, a $icon_size icon), ended by space (255)"
