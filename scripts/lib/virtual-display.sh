# Sourced. start_virtual_display [SIZE]: starts a private Xvfb on a free display
# number (chosen by the server, -displayfd), waits until it accepts connections,
# exports DISPLAY, unsets WAYLAND_DISPLAY and sets VIRTUAL_DISPLAY_PID. Stops the
# calling script with the server's messages when it does not come up within 30 s.
# stop_virtual_display ends it (safe to call twice; put it in an EXIT trap).

start_virtual_display() {
  local size="${1:-2560x1440x24}" dir number=""
  dir=$(mktemp -d)
  mkfifo "$dir/fd"
  # -noreset: by default the server resets whenever its last client leaves,
  # and a client that connects during the reset is turned away (a test polling
  # the display with short-lived tools makes that happen now and then).
  Xvfb -displayfd 3 -noreset -screen 0 "$size" -nolisten tcp 3>"$dir/fd" >"$dir/log" 2>&1 &
  VIRTUAL_DISPLAY_PID=$!
  # The server writes its number once it listens; end of file means it exited.
  read -r -t 30 number <"$dir/fd" || true
  if [ -z "$number" ]; then
    echo "Xvfb did not start: $(cat "$dir/log" 2>/dev/null)" >&2
    kill "$VIRTUAL_DISPLAY_PID" 2>/dev/null || true
    rm -rf "$dir"
    exit 1
  fi
  rm -rf "$dir"
  export DISPLAY=":$number"
  unset WAYLAND_DISPLAY
}

stop_virtual_display() {
  if [ -n "${VIRTUAL_DISPLAY_PID:-}" ]; then
    kill "$VIRTUAL_DISPLAY_PID" 2>/dev/null || true
    wait "$VIRTUAL_DISPLAY_PID" 2>/dev/null || true
    VIRTUAL_DISPLAY_PID=""
  fi
}
