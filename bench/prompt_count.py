#!/usr/bin/env python3
"""Counts how often the demo's resolution prompt appears (a measurement, not a test).

  bench/prompt_count.py [--brimora build/release/brimora] [--starts 100] [--timeout 60]

Starts the program STARTS times, one after the other, on a private Xvfb
(tests/support/virtual_display.py), waits for its "Guru Meditation" box to be
mapped (told by the X server's own events, no polling), answers it with Return,
ends the program and prints

  prompt seen in K of N starts

with the time from each start to the box (min / median / 95th percentile /
max). A start whose box does not appear is reported with the program's exit
status and its standard error (where a box that could not be shown is written
as "Guru Meditation: ..."). Meant to be run on a loaded machine, e.g. beside
two CPU-bound loops:  sh -c 'while :; do :; done' &  (twice).
Needs Xvfb and xdotool.
"""

import argparse
import ctypes
import ctypes.util
import os
import select
import shutil
import signal
import statistics
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "tests", "support"))
from virtual_display import VirtualDisplay, VirtualDisplayError  # noqa: E402

TITLE = "Guru Meditation"

# Xlib event types and masks used here.
CREATE_NOTIFY, MAP_NOTIFY, PROPERTY_NOTIFY = 16, 19, 28
SUBSTRUCTURE_NOTIFY_MASK, PROPERTY_CHANGE_MASK = 1 << 19, 1 << 22


class XEvent(ctypes.Structure):
    # The common head of every event, then the window fields where CreateNotify,
    # MapNotify and PropertyNotify keep them; an XEvent is 24 longs in all.
    _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong),
                ("send_event", ctypes.c_int), ("display", ctypes.c_void_p),
                ("first", ctypes.c_ulong), ("second", ctypes.c_ulong),
                ("pad", ctypes.c_long * 18)]


ERROR_HANDLER = ctypes.CFUNCTYPE(ctypes.c_int, ctypes.c_void_p, ctypes.c_void_p)


class WindowWatch:
    """Tells, from the X server's events, when a top-level window titled
    TITLE is mapped. A window that vanishes while we look at it is ignored
    (Xlib's default error handler would end this process)."""

    def __init__(self, display_name):
        x = ctypes.CDLL(ctypes.util.find_library("X11") or "libX11.so.6")
        x.XOpenDisplay.restype = ctypes.c_void_p
        x.XOpenDisplay.argtypes = [ctypes.c_char_p]
        x.XDefaultRootWindow.restype = ctypes.c_ulong
        x.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
        x.XSelectInput.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_long]
        x.XConnectionNumber.argtypes = [ctypes.c_void_p]
        x.XPending.argtypes = [ctypes.c_void_p]
        x.XNextEvent.argtypes = [ctypes.c_void_p, ctypes.POINTER(XEvent)]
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
        x.XSetErrorHandler.argtypes = [ERROR_HANDLER]
        self.x = x
        self.ignore_errors = ERROR_HANDLER(lambda display, error: 0)
        x.XSetErrorHandler(self.ignore_errors)
        self.display = x.XOpenDisplay(display_name.encode())
        if not self.display:
            raise RuntimeError("cannot open display " + display_name)
        self.root = x.XDefaultRootWindow(self.display)
        # SDL names its windows in UTF-8 (_NET_WM_NAME, and WM_NAME of type
        # UTF8_STRING, which XFetchName does not return): read the bytes.
        self.name_atoms = [x.XInternAtom(self.display, name, 0)
                           for name in (b"_NET_WM_NAME", b"WM_NAME")]
        x.XSelectInput(self.display, self.root, SUBSTRUCTURE_NOTIFY_MASK)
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
        """The id of the first mapped top-level window titled `title` from now
        on, or None once `deadline` passes or still_running() turns false."""
        event = XEvent()
        fd = self.x.XConnectionNumber(self.display)
        self.mapped.clear()
        while True:
            while self.x.XPending(self.display):
                self.x.XNextEvent(self.display, ctypes.byref(event))
                if event.type == CREATE_NOTIFY and event.first == self.root:
                    # A title set after mapping arrives as a property change.
                    self.x.XSelectInput(self.display, event.second, PROPERTY_CHANGE_MASK)
                    self.x.XFlush(self.display)
                elif event.type == MAP_NOTIFY and event.first == self.root:
                    self.mapped.add(event.second)
                    if self.name_of(event.second) == title:
                        return event.second
                elif event.type == PROPERTY_NOTIFY and event.first in self.mapped:
                    if self.name_of(event.first) == title:
                        return event.first
            left = deadline - time.monotonic()
            if left <= 0 or not still_running():
                return None
            select.select([fd], [], [], min(left, 0.25))


def end(process):
    """Ends the program and whatever it started (its own process group)."""
    if process.poll() is None:
        try:
            os.killpg(process.pid, signal.SIGTERM)
        except ProcessLookupError:
            pass
        try:
            process.wait(10)
        except subprocess.TimeoutExpired:
            os.killpg(process.pid, signal.SIGKILL)
            process.wait()


def one_start(brimora, display, watch, timeout, stderr_path):
    """(seconds to the prompt or None, a note on a start without it)."""
    env = dict(display.env, SDL_AUDIODRIVER="dummy")
    with open(stderr_path, "w+b") as errors:
        started = time.monotonic()
        process = subprocess.Popen([brimora], env=env, stdin=subprocess.DEVNULL,
                                   stdout=subprocess.DEVNULL, stderr=errors,
                                   start_new_session=True)
        try:
            box = watch.wait_for_title(TITLE, started + timeout, lambda: process.poll() is None)
            seen = time.monotonic() - started if box is not None else None
            if box is not None:
                subprocess.run(["xdotool", "windowfocus", "--sync", str(box), "key", "Return"],
                               env=display.env, stdout=subprocess.DEVNULL,
                               stderr=subprocess.DEVNULL, timeout=30)
        finally:
            status = process.poll()
            end(process)
        if seen is not None:
            return seen, None
        errors.seek(0)
        text = errors.read().decode(errors="replace").strip().replace("\n", " | ")
        how = ("exited with status %d" % status if status is not None
               else "no box within %.0f s" % timeout)
        return None, "%s; standard error: %s" % (how, text[-300:] or "(nothing)")


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--brimora", default=os.path.join(HERE, "..", "build", "release", "brimora"))
    parser.add_argument("--starts", type=int, default=100)
    parser.add_argument("--timeout", type=float, default=60.0,
                        help="seconds to wait for the box in one start")
    args = parser.parse_args()
    for tool in ("Xvfb", "xdotool"):
        if shutil.which(tool) is None:
            print("%s is not installed" % tool)
            return 77
    brimora = os.path.abspath(args.brimora)
    if not os.access(brimora, os.X_OK):
        print("no program at %s (build it: cmake --build --preset run)" % brimora)
        return 2

    print("load average before: %s" % " ".join(open("/proc/loadavg").read().split()[:3]), flush=True)
    times, misses = [], []
    with tempfile.TemporaryDirectory(prefix="prompt_count.") as workdir:
        try:
            display = VirtualDisplay().start()
        except VirtualDisplayError as e:
            print("FAILED: %s" % e)
            return 1
        try:
            watch = WindowWatch(display.name)
            try:
                for n in range(1, args.starts + 1):
                    seen, note = one_start(brimora, display, watch, args.timeout,
                                           os.path.join(workdir, "stderr"))
                    if seen is None:
                        misses.append(n)
                        print("start %d: no prompt: %s" % (n, note), flush=True)
                    else:
                        times.append(seen)
                    if n % 10 == 0:
                        print("%d starts, prompt seen in %d" % (n, len(times)), flush=True)
            finally:
                watch.close()
        finally:
            display.close()

    print("load average after: %s" % " ".join(open("/proc/loadavg").read().split()[:3]))
    print("prompt seen in %d of %d starts" % (len(times), args.starts))
    if times:
        times.sort()
        p95 = times[min(len(times) - 1, int(round(0.95 * (len(times) - 1))))]
        print("start to prompt: min %.2f s, median %.2f s, 95th percentile %.2f s, max %.2f s"
              % (times[0], statistics.median(times), p95, times[-1]))
    if misses:
        print("starts without the prompt: %s" % ", ".join(map(str, misses)))
    return 0 if not misses else 1


if __name__ == "__main__":
    sys.exit(main())
