#!/usr/bin/env python3
"""Counts how often the demo's resolution prompt appears (a measurement, not a test).

  bench/prompt_count.py [--brimora build/release/brimora] [--starts 100] [--timeout 60]

Starts the program STARTS times, one after the other, on a private Xvfb
(tests/support/virtual_display.py), waits for its "Guru Meditation" box to be
mapped (told by the X server's own events, no polling:
tests/support/x11_windows.py), answers it with Return, ends the program and
prints

  prompt seen in K of N starts

with the time from each start to the box (min / median / 95th percentile /
max). A start whose box does not appear is reported with the program's exit
status and its standard error (where a box that could not be shown is written
as "Guru Meditation: ..."). Meant to be run on a loaded machine, e.g. beside
two CPU-bound loops:  sh -c 'while :; do :; done' &  (twice).
Needs Xvfb and xdotool.
"""

import argparse
import os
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
from x11_windows import WindowWatch, X11Error, press  # noqa: E402

TITLE = "Guru Meditation"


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
                try:
                    press(display.env, str(box), "Return")
                except X11Error:
                    pass  # seen is what counts; the program is ended below either way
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
