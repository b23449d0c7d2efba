#!/usr/bin/env bash
# Smoke test of the Windows executable under Wine (Debian 13's Wine 10, from
# the root that scripts/wine-env.sh builds and caches) on an X display.
#
# Two runs of brimora.exe, each answering the resolution prompt by key,
# checking that the fractal fills the client area and that the audio thread
# streams at the pace of playback, then ending the program:
#   1. Return (Yes: 1280 x 720), XAudio2 2.9; Alt+F4, expecting exit status 0;
#   2. N (No: 1920 x 1080), xaudio2_9.dll switched off so that the program
#      falls back to the XAudio2 2.7 engine; Space, expecting status 255 (-1).
#
# Usage: tests/windows/smoke.sh [path/to/brimora.exe]   (default build/windows/brimora.exe)
# Uses $DISPLAY if it is at least 1920 x 1080 plus a frame, else starts an Xvfb
# of its own. Needs root (chroot, mount namespace). Every step has a timeout.
set -euo pipefail

here="$(cd "$(dirname "$0")" && pwd)"
top="$(cd "$here/../.." && pwd)"
exe="${1:-$top/build/windows/brimora.exe}"

say() { echo "windows smoke: $*"; }
fail() { echo "windows smoke: FAILED: $*" >&2; exit 1; }

[ -f "$exe" ] || fail "no executable at $exe (build it with: cmake --preset windows && cmake --build --preset windows)"
for tool in xdotool xwininfo xdpyinfo import convert unshare chroot; do
  command -v "$tool" >/dev/null || fail "'$tool' not found; run scripts/install-deps.sh"
done

# Screenshots and logs of the last run end up here.
results="${BRIMORA_SMOKE_RESULTS:-$(dirname "$exe")/smoke}"
rm -rf "$results"

# --- the executable itself -----------------------------------------------------
# A GUI-subsystem program that imports system DLLs only (the C and C++
# runtimes are linked in), and whose only resource is its manifest: asInvoker,
# no UI access.
objdump=x86_64-w64-mingw32-objdump
windres=x86_64-w64-mingw32-windres
command -v "$objdump" >/dev/null && command -v "$windres" >/dev/null ||
  fail "MinGW-w64 binutils not found; run scripts/install-deps.sh"
headers=$("$objdump" -p "$exe") || fail "$exe is no PE executable"
grep -qE 'Subsystem[[:space:]]+00000002' <<<"$headers" || fail "$exe is not a GUI-subsystem program"
imports=$(awk '/DLL Name:/ {print tolower($3)}' <<<"$headers" | sort -u)
system_dlls=" kernel32.dll user32.dll gdi32.dll advapi32.dll shell32.dll ole32.dll oleaut32.dll msvcrt.dll winmm.dll d3d11.dll dxgi.dll d3dcompiler_47.dll "
for dll in $imports; do
  [[ "$system_dlls" == *" $dll "* ]] || fail "$exe imports $dll, which Windows does not ship (imports: $(echo $imports))"
done
resources=$("$windres" -i "$exe" -O rc 2>&1) || fail "cannot read the resources of $exe: $resources"
[ "$(grep -c '^/\* Type:' <<<"$resources")" -eq 1 ] && grep -q '^/\* Type: 24' <<<"$resources" ||
  fail "$exe must carry exactly one resource, its manifest; it has: $(grep '^/\* Type:' <<<"$resources" | tr '\n' ' ')"
grep -q 'requestedExecutionLevel level=""asInvoker"" uiAccess=""false""' <<<"$resources" ||
  fail "the manifest of $exe does not ask for asInvoker without UI access"
say "$(basename "$exe"): GUI subsystem, imports $(echo $imports), one resource: the manifest"

started=$(date +%s)
root=$(timeout 1500 bash "$top/scripts/wine-env.sh") || fail "no Wine root (scripts/wine-env.sh failed)"

work=""
# shellcheck source=../../scripts/lib/virtual-display.sh
source "$top/scripts/lib/virtual-display.sh"
# shellcheck source=../support/x11-windows.sh
source "$top/tests/support/x11-windows.sh"
cleanup() {
  if [ -n "$work" ]; then
    # keep the screenshots and logs for a look after the run
    mkdir -p "$results" && cp "$work"/*.png "$work"/*.log "$results"/ 2>/dev/null || true
    # stop whatever is left of Wine in this prefix, then drop the prefix
    timeout 20 unshare --mount --propagation private -- bash -c '
        mount -t proc proc "$1/proc" && chroot "$1" env WINEPREFIX="$2/prefix" wineserver -k' \
      bash "$root" "${work#"$root"}" >/dev/null 2>&1 || true
    rm -rf --one-file-system "$work"
  fi
  stop_virtual_display
}
trap cleanup EXIT
trap 'exit 1' INT TERM HUP

# --- display ----------------------------------------------------------------
# The 1080p window with its frame does not fit a 1920 x 1080 screen, and Wine
# then cuts its client area; ask for more.
screen_ok() {
  local size
  size=$(timeout 5 xdpyinfo 2>/dev/null | awk '/dimensions:/ && !seen {print $2; seen = 1}') || return 1
  [ -n "$size" ] && [ "${size%x*}" -gt 1920 ] && [ "${size#*x}" -gt 1080 ]
}
if [ -z "${DISPLAY:-}" ] || ! screen_ok; then
  start_virtual_display 2560x1440x24
  screen_ok || fail "no X display of at least 1921 x 1081 (DISPLAY=${DISPLAY:-unset})"
fi

# --- the prefix ---------------------------------------------------------------
work=$(mktemp -d "$root/var/tmp/brimora-smoke.XXXXXX")
inner="${work#"$root"}"            # the same folder as seen inside the root
mkdir -p "$work/home"
cp "$exe" "$work/brimora.exe"
# No sound card here, and XAudio2 under Wine crashes without a device:
# ALSA's null device plays everything into nothing, at the device's pace.
printf 'pcm.!default { type null }\n' >"$work/home/.asoundrc"

# Runs a command inside the root, in a mount namespace of its own (so that its
# mounts vanish with it), with the prefix and display set, for at most $1 seconds.
in_root() {
  local seconds="$1" overrides="$2"; shift 2
  timeout -k 5 "$seconds" unshare --mount --propagation private -- bash -c '
      set -e
      root=$1; shift
      mount -t proc proc "$root/proc"
      mount --bind /dev "$root/dev"
      mkdir -p "$root/tmp/.X11-unix"
      mount --bind /tmp/.X11-unix "$root/tmp/.X11-unix"
      exec chroot "$root" "$@"' \
    bash "$root" env -i PATH=/usr/bin:/bin HOME="$inner/home" WINEPREFIX="$inner/prefix" \
      DISPLAY="$DISPLAY" WINEDLLOVERRIDES="$overrides" LANG=C.UTF-8 "$@"
}

say "preparing a Wine prefix"
t0=$(date +%s)
in_root 180 "mscoree,mshtml=" bash -c '
    WINEDEBUG=-all wineboot -i &&
    WINEDEBUG=-all wine reg add "HKCU\\Software\\Wine\\WineDbg" /v ShowCrashDialog /t REG_DWORD /d 0 /f &&
    wineserver -w' >"$work/boot.log" 2>&1 ||
  { tail -n 20 "$work/boot.log" >&2; fail "the Wine prefix did not boot"; }
say "prefix ready in $(( $(date +%s) - t0 )) s"

# --- one run -----------------------------------------------------------------
# Windows are found by their titles and keys pressed in them by the tests'
# shell helper (x11-windows.sh): no window manager here gives them the focus.
# Wine's windows take a key only a moment after they took the focus.
settle=0.3

# The end of a run's log, without the xaudio2 traces.
show_log() { grep -v ':trace:' "$1" | tail -n 20 >&2 || true; }

# Shows the text of any message box the program put up (captions it uses).
report_boxes() {
  local caption id
  for caption in "Error" "Query Refresh Rate" "ERROR: Pixel Shader Compiler can not compile hlsl code!"; do
    if x11_window_titles | grep -qFx "$caption"; then
      echo "  message box \"$caption\" is open" >&2
    fi
  done
}

# The client area's picture, $3 x $4 pixels: the bottom right of the window's
# X drawable (Wine draws no frame without a window manager; should it draw
# one, the client area still sits at the bottom right, inside the border).
grab() {
  local id="$1" out="$2" cw="$3" ch="$4" w h
  eval "$(xdotool getwindowgeometry --shell "$id")"
  w=$WIDTH; h=$HEIGHT
  [ "$w" -ge "$cw" ] && [ "$h" -ge "$ch" ] || { echo "window is only ${w}x${h}" >&2; return 1; }
  timeout 20 import -silent -window root -crop "${cw}x${ch}+$(( X + w - cw ))+$(( Y + h - ch ))" +repage "$out"
}

# Buffers the audio thread has submitted so far (xaudio2 trace lines).
submitted() { grep -c 'SubmitSourceBuffer' "$1" || true; }

# Counts of (pixels of the clear colour 100,149,237) and (distinct colours).
picture_stats() {
  local clear colours
  clear=$(convert "$1" -fill black +opaque 'rgb(100,149,237)' -fill white -opaque 'rgb(100,149,237)' \
            -colorspace gray -format '%[fx:round(mean*w*h)]' info:)
  colours=$(convert "$1" -format '%k' info:)
  echo "$clear $colours"
}

# run_once <label> <DLL overrides> <answer key> <client size> <ending key> <status> <XAudio2 version>
run_once() {
  local label="$1" overrides="$2" answer="$3" size="$4" ending="$5" want="$6" engine="$7"
  local cw="${size%x*}" ch="${size#*x}"
  local log="$work/$label.log" shot="$work/$label.png" id prompt status
  say "run '$label': start"
  # xaudio2 traces show every buffer the audio thread submits
  in_root 300 "$overrides" bash -c 'cd "$1" && WINEDEBUG=-all,trace+xaudio2 timeout -k 5 240 wine ./brimora.exe; status=$?; wineserver -w; exit $status' \
    bash "$inner" >"$log" 2>&1 &
  wine_pid=$!

  prompt=$(x11_wait_for_window "Guru Meditation" 90 "$wine_pid") || { report_boxes; show_log "$log"; fail "$label: no resolution prompt within 90 s"; }
  x11_press_key "$prompt" "$answer" "$settle" || fail "$label: cannot focus the resolution prompt"

  id=$(x11_wait_for_window "Brimora" 60 "$wine_pid") || { report_boxes; show_log "$log"; fail "$label: no window \"Brimora\" within 60 s of the answer"; }

  # Wait for the fractal: llvmpipe needs a while for the first frames.
  local stats clear colours ok=0 deadline=$(( $(date +%s) + 90 ))
  while [ "$(date +%s)" -lt "$deadline" ]; do
    sleep 2
    kill -0 "$wine_pid" 2>/dev/null || break
    grab "$id" "$shot" "$cw" "$ch" 2>/dev/null || continue
    stats=$(picture_stats "$shot"); clear=${stats% *}; colours=${stats#* }
    # drawn: hardly any pixel of the clear colour (under 1 %), and far from uniform
    if [ "$clear" -lt $(( cw * ch / 100 )) ] && [ "$colours" -ge 64 ]; then ok=1; break; fi
  done
  report_boxes
  [ "$ok" -eq 1 ] || { show_log "$log"; fail "$label: no fractal in the window (clear-colour pixels ${clear:-?}, colours ${colours:-?}; last screenshot $shot)"; }
  eval "$(xdotool getwindowgeometry --shell "$id")"
  say "run '$label': answered $answer; fractal drawn in the ${WIDTH}x${HEIGHT} window ($colours colours, $clear pixels of the clear colour)"
  if x11_window_titles | grep -qFx Error; then
    fail "$label: an \"Error\" message box is open (audio set-up failed?)"
  fi

  # The audio thread keeps three blocks of 480 frames queued and refills one
  # each time one has played: about 92 blocks a second. Over 4 s, far fewer
  # means the stream stalls, far more that it does not wait for the queue.
  grep -q "Created XAudio version $engine" "$log" ||
    fail "$label: the audio thread did not get the XAudio2 $engine engine ($(grep -o 'Created XAudio version [0-9]*' "$log" | head -n1))"
  local before after
  before=$(submitted "$log"); sleep 4; after=$(submitted "$log")
  if [ "$before" -lt 3 ] || [ $(( after - before )) -lt 90 ] || [ $(( after - before )) -gt 1500 ]; then
    show_log "$log"
    fail "$label: audio blocks submitted: $before, then $(( after - before )) more in 4 s (expected about 368)"
  fi
  say "run '$label': audio streaming on XAudio2 $engine ($(( after - before )) blocks in 4 s)"

  x11_press_key "$id" "$ending" "$settle" || fail "$label: cannot focus the window \"Brimora\""
  local waited=0
  while kill -0 "$wine_pid" 2>/dev/null && [ "$waited" -lt 300 ]; do sleep 0.2; waited=$(( waited + 1 )); done
  if kill -0 "$wine_pid" 2>/dev/null; then
    fail "$label: still running 60 s after $ending"
  fi
  set +e; wait "$wine_pid"; status=$?; set -e
  [ "$status" -eq "$want" ] || { show_log "$log"; fail "$label: exit status $status after $ending, expected $want"; }
  say "run '$label': $ending ended it with status $status"
}

run_once alt-f4 "mscoree,mshtml=" Return 1280x720 alt+F4 0 29
run_once space "mscoree,mshtml=;xaudio2_9=" n 1920x1080 space 255 27

say "passed in $(( $(date +%s) - started )) s"
