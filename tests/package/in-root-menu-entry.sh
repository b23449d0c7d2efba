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
# (install-test.sh puts the tests' shell helpers for the virtual display and
# the windows, virtual-display.sh and x11-windows.sh, beside it).
set -euo pipefail

entry="$1"
test_dir=/tmp/brimora-test
here="$(cd "$(dirname "$0")" && pwd)"
# shellcheck source=../../scripts/lib/virtual-display.sh
source "$here/virtual-display.sh"
# shellcheck source=../support/x11-windows.sh
source "$here/x11-windows.sh"
say() { echo "install test: $*"; }
fail() { echo "install test: FAILED: $*" >&2; exit 1; }

try_exec=$(sed -n 's/^TryExec=//p' "$entry")
command -v "$try_exec" >/dev/null || fail "the entry's TryExec '$try_exec' is not a command"
# (field codes such as %f stand for files the menu would pass: none here)
command_line=$(sed -n 's/^Exec=//p' "$entry" | sed 's/ *%[fFuUdDnNickvm]//g')
wm_class=$(sed -n 's/^StartupWMClass=//p' "$entry")

demo_pid=""
stop() {
  if [ -n "$demo_pid" ]; then kill "$demo_pid" 2>/dev/null || true; fi
  stop_virtual_display
  wait 2>/dev/null || true
}
trap stop EXIT
start_virtual_display 1600x1200x24

SDL_AUDIODRIVER=dummy sh -c "$command_line" >"$test_dir/menu-entry.log" 2>&1 &
demo_pid=$!

windows() { x11_window_titles | sed 's/.*/"&"/' | tr '\n' ' '; }

prompt=$(x11_wait_for_window "Guru Meditation" 90 "$demo_pid") ||
  fail "'$command_line' showed no resolution prompt (windows: $(windows)): $(tail -n 5 "$test_dir/menu-entry.log")"
x11_press_key "$prompt" Return || fail "the resolution prompt did not take the keyboard focus"
window=$(x11_wait_for_window Brimora 90 "$demo_pid") ||
  fail "no window \"Brimora\" after the answer (windows: $(windows)): $(tail -n 5 "$test_dir/menu-entry.log")"
class=$(xprop -id "$window" WM_CLASS)
grep -q "\"$wm_class\"" <<<"$class" || fail "the window's class is $class, the entry's StartupWMClass $wm_class"
icon_size=$(xprop -id "$window" -notype 32c _NET_WM_ICON |
            sed -n 's/^_NET_WM_ICON = \([0-9]*\), \([0-9]*\),.*/\1x\2/p')
[ "$icon_size" = "128x128" ] || fail "the window has no 128x128 icon ($(xprop -id "$window" _NET_WM_ICON | head -c 80))"
x11_press_key "$window" space || fail "the window \"Brimora\" did not take the keyboard focus"
set +e; wait "$demo_pid"; status=$?; set -e
demo_pid=""
[ "$status" -eq 255 ] || fail "the demo ended with status $status after the space bar: $(tail -n 5 "$test_dir/menu-entry.log")"
say "menu entry: '$command_line' asked, opened its window (class $wm_class, a $icon_size icon), ended by space (255)"
