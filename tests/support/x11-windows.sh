# Sourced. Finding an X window by its title and pressing keys in it, as a user
# would, on $DISPLAY (xwininfo of x11-utils, xdotool). POSIX sh, so that bash
# scripts and the helper processes of the C++ tests (x11_windows.h, through
# /bin/sh) share it; the same helper exists for Python (x11_windows.py).
#
#   x11_window_titled TITLE     prints the id of a shown (mapped) top-level
#                               window titled exactly TITLE; status 1 if none
#   x11_wait_for_window TITLE SECONDS [PID]
#                               waits for one up to SECONDS (polling five
#                               times a second) and prints its id; status 1
#                               when none came, at once when process PID ended
#   x11_focus ID                gives window ID the keyboard focus, trying for
#                               five seconds (a window just shown, or one of
#                               Wine's, may not take it at the first request)
#   x11_press_key ID KEY [SETTLE]
#                               focuses window ID, waits SETTLE seconds if
#                               given, and presses KEY (xdotool's names:
#                               Return, space, alt+F4); status 1 when the
#                               window never took the focus
#   x11_window_titles           the titles of all top-level windows, shown or
#                               not, one a line (for messages, and to see that
#                               none is left)
#
# Functions' own variables start with _x11 (sh has no local variables).

x11_window_titled() {
  # xwininfo lists each child of the root as: 0x400007 "Title": ("res" "Class")  WxH+X+Y  +X+Y
  for _x11_id in $(xwininfo -root -children 2>/dev/null | grep -F "\"$1\": " | awk '{print $1}'); do
    if xwininfo -id "$_x11_id" 2>/dev/null | grep -q IsViewable; then
      echo "$_x11_id"
      return 0
    fi
  done
  return 1
}

x11_wait_for_window() {
  _x11_polls=$(( $2 * 5 ))
  while [ "$_x11_polls" -gt 0 ]; do
    x11_window_titled "$1" && return 0
    if [ -n "${3:-}" ] && ! kill -0 "$3" 2>/dev/null; then return 1; fi
    sleep 0.2
    _x11_polls=$(( _x11_polls - 1 ))
  done
  return 1
}

x11_focus() {
  _x11_tries=20
  until xdotool windowfocus --sync "$1" 2>/dev/null; do
    _x11_tries=$(( _x11_tries - 1 ))
    [ "$_x11_tries" -gt 0 ] || return 1
    sleep 0.25
  done
}

x11_press_key() {
  x11_focus "$1" || return 1
  if [ -n "${3:-}" ]; then sleep "$3"; fi
  xdotool key --clearmodifiers "$2"
}

x11_window_titles() {
  xwininfo -root -children 2>/dev/null | sed -n 's/^ *0x[0-9a-f]* "\(.*\)": .*/\1/p'
}
