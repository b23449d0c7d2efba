"""Finding an X window by its title and pressing keys in it, as a user would
(xwininfo of x11-utils, xdotool), for the tests and benchmarks in Python; the
same helper exists for shell (x11-windows.sh) and C++ (x11_windows.h).

Every call takes the environment whose DISPLAY names the X server (a
VirtualDisplay's env):

    wid = window_titled(display.env, "Guru Meditation")   # a shown window, or None
    press(display.env, wid, "Return")

WindowWatch tells from the server's own events, without polling, when a
window of a title is mapped.
"""

import ctypes
import ctypes.util
import re
import select
import subprocess
import time


class X11Error(RuntimeError):
    pass


def _run(args, env, check=True):
    result = subprocess.run(args, env=env, stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                            timeout=30)
    text = result.stdout.decode(errors="replace")
    if check and result.returncode != 0:
        raise X11Error("%s failed: %s" % (" ".join(args), text))
    return text, result.returncode


def top_level_windows(env):
    """[(id, title, width, height)] of the root window's children, shown or not."""
    out, _ = _run(["xwininfo", "-root", "-children"], env, check=False)
    found = []
    for line in out.splitlines():
        m = re.match(r'\s*(0x[0-9a-f]+) "(.*)":.*?\s(\d+)x(\d+)[+-]', line)
        if m:
            found.append((m.group(1), m.group(2), int(m.group(3)), int(m.group(4))))
    return found


def is_viewable(env, wid):
    out, _ = _run(["xwininfo", "-id", wid], env, check=False)
    return "IsViewable" in out


def window_titled(env, title, viewable=True):
    """The id ("0x...") of a top-level window titled exactly `title` (and
    shown, unless viewable is False), or None."""
    for wid, name, _, _ in top_level_windows(env):
        if name == title and (not viewable or is_viewable(env, wid)):
            return wid
    return None


def client_size(env, wid):
    """(width, height) of the window, as the X server has it."""
    info, _ = _run(["xwininfo", "-id", wid], env)
    width = int(re.search(r"Width: (\d+)", info).group(1))
    height = int(re.search(r"Height: (\d+)", info).group(1))
    return width, height


def focus(env, wid):
    """Gives the window the keyboard focus, trying for five seconds (a window
    just shown may not take it at the first request); X11Error if it never does."""
    for attempt in range(20):
        out, status = _run(["xdotool", "windowfocus", "--sync", str(wid)], env, check=False)
        if status == 0:
            return
        time.sleep(0.25)
    raise X11Error("window %s did not take the keyboard focus: %s" % (wid, out))


def press(env, wid, key):
    """Focuses the window and presses `key` (xdotool's names: Return, space, alt+F4)."""
    focus(env, wid)
    _run(["xdotool", "key", "--clearmodifiers", key], env)


# Xlib event types and masks WindowWatch uses.
_CREATE_NOTIFY, _MAP_NOTIFY, _PROPERTY_NOTIFY = 16, 19, 28
_SUBSTRUCTURE_NOTIFY_MASK, _PROPERTY_CHANGE_MASK = 1 << 19, 1 << 22


class _XEvent(ctypes.Structure):
    # The common head of every event, then the window fields where CreateNotify,
    # MapNotify and PropertyNotify keep them; an XEvent is 24 longs in all.
    _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong),
                ("send_event", ctypes.c_int), ("display", ctypes.c_void_p),
                ("first", ctypes.c_ulong), ("second", ctypes.c_ulong),
                ("pad", ctypes.c_long * 18)]


_ERROR_HANDLER = ctypes.CFUNCTYPE(ctypes.c_int, ctypes.c_void_p, ctypes.c_void_p)


class WindowWatch:
    """Tells, from the X server's events, when a top-level window of a title
    is mapped on the display `display_name`. A window that vanishes while we
    look at it is ignored (Xlib's default error handler would end this
    process)."""

    def __init__(self, display_name):
        x = ctypes.CDLL(ctypes.util.find_library("X11") or "libX11.so.6")
        x.XOpenDisplay.restype = ctypes.c_void_p
        x.XOpenDisplay.argtypes = [ctypes.c_char_p]
        x.XDefaultRootWindow.restype = ctypes.c_ulong
        x.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
        x.XSelectInput.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_long]
        x.XConnectionNumber.argtypes = [ctypes.c_void_p]
        x.XPending.argtypes = [ctypes.c_void_p]
        x.XNextEvent.argtypes = [ctypes.c_void_p, ctypes.POINTER(_XEvent)]
        x.XInternAtom.restype = ctypes.c_ulong
        x.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
        x.XGetWindowProperty.argtypes = [
            ctypes.c_void_p, ctypes.c_ulong, ctypes.c_ulong, ctypes.c_long, ctypes.c_long,
            ctypes.c_int, ctypes.c_ulong, ctypes.POINTER(ctypes.c_ulong),
            ctypes.POINTER(ctypes.c_int), ctypes.POINTER(ctypes.c_ulong),
            ctypes.POINTER(ctypes.c_ulong), ctypes.POINTER(ctypes.c_void_p)]
        x.XFree.argtypes = [ctypes.c_void_p]
        x.XFlush.argtypes = [ctypes.c_void_p]
        x.XSync.argtypes = [ctypes.c_void_p, ctypes.c_int]
        x.XCloseDisplay.argtypes = [ctypes.c_void_p]
        x.XSetErrorHandler.argtypes = [_ERROR_HANDLER]
        self.x = x
        self.ignore_errors = _ERROR_HANDLER(lambda display, error: 0)
        x.XSetErrorHandler(self.ignore_errors)
        self.display = x.XOpenDisplay(display_name.encode())
        if not self.display:
            raise X11Error("cannot open display " + display_name)
        self.root = x.XDefaultRootWindow(self.display)
        # SDL names its windows in UTF-8 (_NET_WM_NAME, and WM_NAME of type
        # UTF8_STRING, which XFetchName does not return): read the bytes.
        self.name_atoms = [x.XInternAtom(self.display, name, 0)
                           for name in (b"_NET_WM_NAME", b"WM_NAME")]
        x.XSelectInput(self.display, self.root, _SUBSTRUCTURE_NOTIFY_MASK)
        x.XSync(self.display, 0)
        self.mapped = set()

    def close(self):
        self.x.XCloseDisplay(self.display)

    def name_of(self, window):
        for atom in self.name_atoms:
            kind, form = ctypes.c_ulong(), ctypes.c_int()
            count, after, data = ctypes.c_ulong(), ctypes.c_ulong(), ctypes.c_void_p()
            if self.x.XGetWindowProperty(
                    self.display, window, atom, 0, 1024, 0, 0,  # AnyPropertyType
                    ctypes.byref(kind), ctypes.byref(form), ctypes.byref(count),
                    ctypes.byref(after), ctypes.byref(data)) != 0:
                return None  # the window is gone
            if not data.value:
                continue
            text = ctypes.string_at(data.value, count.value if form.value == 8 else 0)
            self.x.XFree(data)
            if text:
                return text.decode(errors="replace")
        return None

    def wait_for_title(self, title, deadline, still_running):
        """The id (a number) of the first top-level window titled `title`
        mapped from now on, or None once `deadline` (time.monotonic()) passes
        or still_running() turns false."""
        event = _XEvent()
        fd = self.x.XConnectionNumber(self.display)
        self.mapped.clear()
        while True:
            while self.x.XPending(self.display):
                self.x.XNextEvent(self.display, ctypes.byref(event))
                if event.type == _CREATE_NOTIFY and event.first == self.root:
                    # A title set after mapping arrives as a property change.
                    self.x.XSelectInput(self.display, event.second, _PROPERTY_CHANGE_MASK)
                    self.x.XFlush(self.display)
                elif event.type == _MAP_NOTIFY and event.first == self.root:
                    self.mapped.add(event.second)
                    if self.name_of(event.second) == title:
                        return event.second
                elif event.type == _PROPERTY_NOTIFY and event.first in self.mapped:
                    if self.name_of(event.first) == title:
                        return event.first
            left = deadline - time.monotonic()
            if left <= 0 or not still_running():
                return None
            select.select([fd], [], [], min(left, 0.25))
