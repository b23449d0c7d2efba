#!/usr/bin/env python3
"""End-to-end tests of the real brimora program on a virtual display of its own.

Each case starts its own Xvfb, runs the program with SDL's disk audio driver,
answers the resolution prompt with a simulated key, checks the window and its
picture, ends the program the way the case says and checks the exit status.

  e2e_test.py --case CASE --brimora PATH --modplay PATH --workdir DIR

Cases:
  yes_close   Return answers Yes: window "Brimora" with a 1280x720 client area,
              a screenshot shows the fractal, the captured audio equals
              brimora-modplay's render, the window manager's close request
              (WM_DELETE_WINDOW) ends it with status 0.
  no_space    Escape answers No: a 1920x1080 client area; space ends it with 255.
  yes_alt_f4  Alt+F4 ends it with status 0.
  no_display  without any display the boxes go to standard error as
              "caption: text": the prompt, then the window error; status 255.
  no_sound_close / no_sound_space
              no sound device: the audio thread's "Error" box opens; closing the
              window (status 0) or space (255) while it is open ends the program,
              and within seconds no process and no window of it remain.
  no_sound_answered
              the "Error" box answered first: the program runs on without sound;
              closing it gives 0 and leaves nothing behind.
  no_vulkan   no Vulkan driver: the "Query Refresh Rate" box, status 255, and a
              line on standard error naming what to install.
  display_refused
              DISPLAY names an X server that turns the program away: as
              without a display, the boxes go to standard error, then the
              window error; status 255.
  display_killed / display_reset / window_killed / window_destroyed
              while the program draws, its X server is killed or reset
              (SIGHUP), its connection is closed by xkill -id, or another
              client destroys its window: it ends with status 255 and one
              line on standard error saying what happened (none of Xlib's).
  slowed_writes
              RUNS (--runs, default 5) times each, the close ending (status 0)
              and the space ending (255) with every write() of the program
              slowed by strace: the capture equals the render every time,
              underrun gaps aside.
  soak        (a measurement, not a test) runs SECONDS (--seconds, default 60)
              and reports the audio underruns and start-up figures.

Exit status 77 means a tool is missing and the case was skipped.
"""

import argparse
import ctypes
import ctypes.util
import json
import os
import re
import shutil
import signal
import struct
import subprocess
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from virtual_display import VirtualDisplay, VirtualDisplayError  # noqa: E402
from x11_windows import X11Error, client_size, press, top_level_windows, window_titled  # noqa: E402

CLEAR_COLOUR = bytes((100, 149, 237))  # the program's clear colour, 8-bit
BYTES_PER_SECOND = 44100 * 4
SKIP = 77


class Failure(Exception):
    pass


def log(message):
    print(message, flush=True)


def run(args, env, check=True, timeout=30):
    result = subprocess.run(args, env=env, stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                            timeout=timeout)
    if check and result.returncode != 0:
        raise Failure("%s failed: %s" % (" ".join(args), result.stdout.decode(errors="replace")))
    return result.stdout.decode(errors="replace")


def wait_until(what, predicate, seconds, interval=0.1):
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        value = predicate()
        if value:
            return value
        time.sleep(interval)
    raise Failure("timed out waiting for " + what)


def start_display():
    """An Xvfb of our own, big enough for a 1920x1080 client area."""
    try:
        return VirtualDisplay().start()
    except VirtualDisplayError as e:
        raise Failure(str(e))


def request_close(display_name, wid):
    """What a window manager's close button sends: WM_DELETE_WINDOW."""
    xlib = ctypes.CDLL(ctypes.util.find_library("X11") or "libX11.so.6")
    xlib.XOpenDisplay.restype = ctypes.c_void_p
    xlib.XOpenDisplay.argtypes = [ctypes.c_char_p]
    xlib.XInternAtom.restype = ctypes.c_ulong
    xlib.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
    xlib.XSendEvent.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_long,
                                ctypes.c_void_p]
    xlib.XFlush.argtypes = [ctypes.c_void_p]
    xlib.XCloseDisplay.argtypes = [ctypes.c_void_p]

    class ClientMessage(ctypes.Structure):
        _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong),
                    ("send_event", ctypes.c_int), ("display", ctypes.c_void_p),
                    ("window", ctypes.c_ulong), ("message_type", ctypes.c_ulong),
                    ("format", ctypes.c_int), ("data", ctypes.c_long * 5),
                    ("pad", ctypes.c_long * 12)]  # an XEvent is 24 longs

    display = xlib.XOpenDisplay(display_name.encode())
    if not display:
        raise Failure("cannot open " + display_name)
    event = ClientMessage()
    event.type = 33  # ClientMessage
    event.window = int(wid, 16)
    event.message_type = xlib.XInternAtom(display, b"WM_PROTOCOLS", 0)
    event.format = 32
    event.data[0] = xlib.XInternAtom(display, b"WM_DELETE_WINDOW", 0)
    event.data[1] = 0  # CurrentTime
    xlib.XSendEvent(display, int(wid, 16), 0, 0, ctypes.byref(event))
    xlib.XFlush(display)
    xlib.XCloseDisplay(display)


def grab(env, wid, path):
    run(["import", "-window", wid, "-depth", "8", "rgb:" + path], env)
    with open(path, "rb") as f:
        return f.read()


def picture_verdict(rgb, width, height):
    """(is_fractal, description) for a raw RGB capture of the client area."""
    pixels = len(rgb) // 3
    if pixels != width * height:
        return False, "capture has %d pixels, expected %d" % (pixels, width * height)
    clear = black = 0
    colours = set()
    sampled = 0
    for i in range(0, pixels, 3):  # every third pixel
        px = rgb[3 * i:3 * i + 3]
        sampled += 1
        if px == CLEAR_COLOUR:
            clear += 1
        elif px == b"\0\0\0":
            black += 1
        colours.add(px)
    text = "%d colours, %.2f%% clear colour, %.2f%% black" % (
        len(colours), 100.0 * clear / sampled, 100.0 * black / sampled)
    return (clear == 0 and len(colours) >= 256 and black < 0.9 * sampled), text


def strip_leading_silence(data):
    i = 0
    while i + 4 <= len(data) and data[i:i + 4] == b"\0\0\0\0":
        i += 4
    return i


def captured_seconds(path):
    """Seconds of sound in the capture so far, leading silence aside."""
    if not os.path.exists(path):
        return 0
    with open(path, "rb") as f:
        data = f.read()
    return (len(data) - strip_leading_silence(data)) / BYTES_PER_SECOND


def compare_with_render(captured, rendered):
    """Matches the capture against the render frame by frame, allowing only
    runs of silent frames inserted into the capture (device underruns).
    Returns (frames of the render matched, silent gaps inside the stream)."""
    i = j = 0
    gaps = 0
    in_gap = False
    sounding = False  # a non-silent frame has been matched
    zero = b"\0\0\0\0"
    while i + 4 <= len(captured) and j + 4 <= len(rendered):
        c = captured[i:i + 4]
        if c == rendered[j:j + 4]:
            sounding = sounding or c != zero
            i += 4
            j += 4
            in_gap = False
        elif c == zero:
            if sounding and not in_gap:
                gaps += 1
            in_gap = True
            i += 4
        else:
            raise Failure("audio differs from the render at captured frame %d / rendered "
                          "frame %d" % (i // 4, j // 4))
    # What is left of the capture (the render ran out, or the device was
    # closed) must be silence.
    if any(captured[i:]):
        raise Failure("captured audio goes on past the rendered %d frames" % (j // 4))
    return j // 4, gaps


class Run:
    """One run of the program on its own display."""

    def __init__(self, args, workdir, under=()):
        self.args = args
        self.workdir = workdir
        self.display = start_display()
        self.capture = os.path.join(workdir, "audio.raw")
        if os.path.exists(self.capture):
            os.remove(self.capture)
        env = dict(self.display.env, SDL_AUDIODRIVER="disk", SDL_DISKAUDIOFILE=self.capture,
                   BRIMORA_PLATFORM_STATS="1")
        self.env = self.display.env
        self.stderr_path = os.path.join(workdir, "brimora.stderr")
        # Output to files, not pipes: the message box's helper process may
        # outlive the program and would keep a pipe open.
        self.stderr = open(self.stderr_path, "wb")
        self.stdout = open(os.path.join(workdir, "brimora.stdout"), "wb")
        try:
            self.process = subprocess.Popen(list(under) + [args.brimora], env=env,
                                            stdout=self.stdout, stderr=self.stderr, cwd=workdir)
        except OSError:
            self.display.close()
            raise

    def answer_prompt(self, key):
        prompt = wait_until('the "Guru Meditation" prompt',
                            lambda: window_titled(self.env, "Guru Meditation"), 20)
        press(self.env, prompt, key)
        self.answered_at = time.monotonic()

    def main_window(self):
        try:
            return wait_until('the "Brimora" window',
                              lambda: window_titled(self.env, "Brimora"), 60)
        except Failure as failure:
            raise Failure("%s; display %s (Xvfb status %s) shows: %s; program status: %s" % (
                failure, self.display.name, self.display.process.poll(),
                run(["xwininfo", "-root", "-tree"], self.env, check=False),
                self.process.poll()))

    def wait_for_fractal(self, wid, size):
        path = os.path.join(self.workdir, "screen.rgb")
        verdict = {}

        def drawn():
            ok, text = picture_verdict(grab(self.env, wid, path), *size)
            verdict["text"] = text
            return ok

        try:
            wait_until("the fractal on screen", drawn, 90, interval=0.5)
        except Failure:
            raise Failure("no fractal on screen: " + verdict.get("text", "no capture"))
        run(["import", "-window", wid, os.path.join(self.workdir, "screen.png")], self.env,
            check=False)
        return verdict["text"]

    def error_boxes(self):
        return [t for _, t, _, _ in top_level_windows(self.env) if t == "Error"]

    def wait_exit(self, seconds=60):
        try:
            return self.process.wait(seconds)
        except subprocess.TimeoutExpired:
            raise Failure("the program did not end within %d s" % seconds)

    def stats(self):
        """Standard error, and the figures of the report the program writes
        at exit (BRIMORA_PLATFORM_STATS): its frame and sound lines."""
        with open(self.stderr_path, "rb") as f:
            text = f.read().decode(errors="replace")
        figures = {}
        for line in text.splitlines():
            if line.startswith(("brimora-frames: ", "brimora-sound: ")):
                for key, value in re.findall(r"(\w+)=(-?\d+)", line):
                    figures[key] = int(value)
        return text, figures

    def close(self):
        if self.process.poll() is None:
            # The program may run below a tracer, which leaves it running
            # when it is killed itself.
            for pid in descendants(self.process.pid):
                os.kill(pid, signal.SIGKILL)
            self.process.kill()
            self.process.wait()
        self.stderr.close()
        self.stdout.close()
        self.display.close()


def check_audio(run_, args):
    with open(run_.capture, "rb") as f:
        captured = f.read()
    start = strip_leading_silence(captured)
    seconds = (len(captured) - start) // BYTES_PER_SECOND + 2
    rendered_path = os.path.join(run_.workdir, "render.raw")
    # The demo plays the tune round and round; the player stops where the song
    # comes back unless asked for more passes (96 s each).
    # --force: the render of an earlier run of this case may still be there.
    subprocess.run([args.modplay, "-o", rendered_path, "--force", "--seconds", str(seconds),
                    "--raw", "--loop", str(seconds // 90 + 1)],
                   check=True, stdout=subprocess.DEVNULL)
    with open(rendered_path, "rb") as f:
        rendered = f.read()
    matched, gaps = compare_with_render(captured, rendered)
    return matched, gaps


def case_yes_close(args, workdir):
    r = Run(args, workdir)
    try:
        r.answer_prompt("Return")
        wid = r.main_window()
        size = client_size(r.env, wid)
        if size != (1280, 720):
            raise Failure("client area %dx%d, expected 1280x720" % size)
        picture = r.wait_for_fractal(wid, size)
        log("picture: " + picture)
        # Let the tune play a while: at least three seconds of sound.
        wait_until("three seconds of captured audio",
                   lambda: captured_seconds(r.capture) >= 3, 60, interval=0.25)
        if r.error_boxes():
            raise Failure("an Error box is open")
        request_close(r.display.name, wid)
        status = r.wait_exit()
        if status != 0:
            raise Failure("exit status %d after close, expected 0" % status)
        matched, gaps = check_audio(r, args)
        if matched < 3 * 44100:
            raise Failure("only %d frames of audio matched" % matched)
        text, figures = r.stats()
        if "Error:" in text:
            raise Failure("the program reported an error: " + text)
        log("audio: %d frames equal to brimora-modplay's render, %d silent gaps; %s" %
            (matched, gaps, " ".join("%s=%d" % kv for kv in sorted(figures.items()))))
    finally:
        r.close()


def case_no_space(args, workdir):
    r = Run(args, workdir)
    try:
        r.answer_prompt("Escape")
        wid = r.main_window()
        size = client_size(r.env, wid)
        if size != (1920, 1080):
            raise Failure("client area %dx%d, expected 1920x1080" % size)
        log("picture: " + r.wait_for_fractal(wid, size))
        press(r.env, wid, "space")
        status = r.wait_exit(30)
        if status != 255:
            raise Failure("exit status %d after space, expected 255" % status)
    finally:
        r.close()


def case_yes_alt_f4(args, workdir):
    r = Run(args, workdir)
    try:
        r.answer_prompt("Return")
        wid = r.main_window()
        r.wait_for_fractal(wid, client_size(r.env, wid))
        press(r.env, wid, "alt+F4")
        status = r.wait_exit()
        if status != 0:
            raise Failure("exit status %d after Alt+F4, expected 0" % status)
    finally:
        r.close()


def case_no_display(args, workdir):
    env = dict(os.environ)
    for name in ("DISPLAY", "WAYLAND_DISPLAY", "SDL_VIDEODRIVER"):
        env.pop(name, None)
    result = subprocess.run([args.brimora], env=env, stdout=subprocess.DEVNULL,
                            stderr=subprocess.PIPE, timeout=60, cwd=workdir)
    text = result.stderr.decode(errors="replace")
    expected = ("Guru Meditation: 1280x720=Yes\n1920x1080=No\n"
                "Error: Failed to create applicaiton window.\n")
    if not text.endswith(expected):
        raise Failure("standard error was %r" % text)
    if result.returncode != 255:
        raise Failure("exit status %d without a display, expected 255" % result.returncode)


# strace's fault injection holds every write() of the program (all threads)
# for 3 ms before it returns. That widens the window in which the device's
# thread is inside a write of the capture file while the process ends, and
# so finds an exit that tears the file down under it: an LD_PRELOADed write
# would not see the C library's own stdio writes.
SLOW_WRITES = ["strace", "-f", "-qq", "-o", "/dev/null", "-e", "trace=write",
               "-e", "inject=write:delay_exit=3000"]


def case_slowed_writes(args, workdir):
    if subprocess.run(SLOW_WRITES + ["true"], stdout=subprocess.DEVNULL,
                      stderr=subprocess.DEVNULL).returncode != 0:
        log("skipped: strace cannot trace here (no ptrace)")
        return SKIP
    for n in range(args.runs):
        for ending, status_expected in (("close", 0), ("space", 255)):
            rundir = os.path.join(workdir, "%s.%d" % (ending, n))
            os.makedirs(rundir, exist_ok=True)
            r = Run(args, rundir, under=SLOW_WRITES)
            try:
                r.answer_prompt("Return")
                wid = r.main_window()
                wait_until("a second of captured audio",
                           lambda: captured_seconds(r.capture) >= 1, 60, interval=0.25)
                if ending == "close":
                    request_close(r.display.name, wid)
                else:
                    press(r.env, wid, "space")
                status = r.wait_exit()
                if status != status_expected:
                    raise Failure("run %d, %s: exit status %d, expected %d" % (
                        n, ending, status, status_expected))
                try:
                    matched, gaps = check_audio(r, args)
                except Failure as failure:
                    raise Failure("run %d, %s: %s" % (n, ending, failure))
                log("run %d, %s: %d frames equal to the render, %d silent gaps" % (
                    n, ending, matched, gaps))
            finally:
                r.close()


def case_soak(args, workdir):
    r = Run(args, workdir)
    try:
        r.answer_prompt("Return")
        wid = r.main_window()
        r.wait_for_fractal(wid, client_size(r.env, wid))
        time.sleep(args.seconds)
        request_close(r.display.name, wid)
        status = r.wait_exit()
        matched, gaps = check_audio(r, args)
        text, figures = r.stats()
        figures.update(exit_status=status, matched_frames=matched, silent_gaps=gaps,
                       seconds=args.seconds)
        with open(os.path.join(workdir, "figures.json"), "w") as f:
            json.dump(figures, f, indent=1)
        log(json.dumps(figures))
    finally:
        r.close()


# --- Ending while a box is open; start-up without an audio device or Vulkan ---

AUDIO_HINT = "brimora: no audio device could be opened"
VULKAN_HINT = ("brimora: no Vulkan driver with a Vulkan 1.1 device was found: install one, "
               "e.g. the package mesa-vulkan-drivers")


def without_sound_device(env, workdir):
    """A machine with no sound card and no sound server, whatever this one
    has: no SDL driver is chosen, the sound servers and ALSA are pointed at
    nothing, so SDL's default driver finds no device to open and the audio
    thread shows its "Error" box (the cases check that it does)."""
    env = dict(env)
    for name in ("SDL_AUDIODRIVER", "SDL_DISKAUDIOFILE", "AUDIODEV", "XDG_RUNTIME_DIR"):
        env.pop(name, None)
    empty = os.path.join(workdir, "no-sound-devices.conf")
    open(empty, "w").close()
    env.update(PULSE_SERVER="unix:" + os.path.join(workdir, "no-pulse-server"),
               PIPEWIRE_REMOTE=os.path.join(workdir, "no-pipewire-server"),
               ALSA_CONFIG_PATH=empty)  # no card, no "default" device
    return env


class PlainRun(Run):
    """A run of the program with the environment given, on its own display."""

    def __init__(self, args, workdir, adapt_env):
        self.args = args
        self.workdir = workdir
        self.display = start_display()
        self.env = self.display.env
        self.stderr_path = os.path.join(workdir, "brimora.stderr")
        # Files, not pipes: a helper process that outlived the program would
        # hold a pipe open.
        self.stderr = open(self.stderr_path, "wb")
        self.stdout = open(os.path.join(workdir, "brimora.stdout"), "wb")
        try:
            self.process = subprocess.Popen([args.brimora], env=adapt_env(self.display.env),
                                            stdout=self.stdout, stderr=self.stderr, cwd=workdir)
        except OSError:
            self.display.close()
            raise

    def box(self, title):
        return wait_until('the "%s" box' % title, lambda: window_titled(self.env, title), 60)

    def stderr_text(self):
        with open(self.stderr_path, "rb") as f:
            return f.read().decode(errors="replace")


def process_alive(pid):
    """True while pid runs; a zombie counts as ended (it holds no memory,
    descriptors or windows, and PID 1 of a container may never reap it)."""
    try:
        with open("/proc/%d/stat" % pid) as f:
            return f.read().rsplit(")", 1)[1].split()[0] != "Z"
    except (OSError, IndexError):
        return False


def descendants(pid):
    """The live processes below pid (SDL's message-box helpers)."""
    children = {}
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open("/proc/%s/stat" % entry) as f:
                fields = f.read().rsplit(")", 1)[1].split()
        except (OSError, IndexError):
            continue
        if fields[0] != "Z":
            children.setdefault(int(fields[1]), []).append(int(entry))
    found, todo = [], [pid]
    while todo:
        for child in children.get(todo.pop(), []):
            found.append(child)
            todo.append(child)
    return found


def check_nothing_left(r, pids):
    """Within a few seconds of the program's end, none of its processes runs
    and no window is left on its display."""
    def gone():
        return not any(process_alive(p) for p in pids) and not top_level_windows(r.env)
    try:
        wait_until("the program's processes and windows to go", gone, 10)
    except Failure:
        raise Failure("left behind: processes %s, windows %s" % (
            [p for p in pids if process_alive(p)], top_level_windows(r.env)))


def open_error_box(r):
    """Answers the prompt with Yes and waits for the main window and the
    audio thread's "Error" box; returns the window, the box and the helper
    processes of the program at that moment."""
    r.answer_prompt("Return")
    wid = r.main_window()
    box = r.box("Error")
    helpers = descendants(r.process.pid)
    log("the audio thread's \"Error\" box is open; helper processes: %s" % helpers)
    return wid, box, helpers


def check_audio_hint(r):
    text = r.stderr_text()
    if text.count(AUDIO_HINT) != 1:
        raise Failure("expected one line %r on standard error, got %r" % (AUDIO_HINT, text))


def no_sound_run(args, workdir):
    return PlainRun(args, workdir, lambda env: without_sound_device(env, workdir))


def case_no_sound_close(args, workdir):
    r = no_sound_run(args, workdir)
    try:
        wid, _, helpers = open_error_box(r)
        request_close(r.display.name, wid)
        status = r.wait_exit()
        if status != 0:
            raise Failure("exit status %d after close with the box open, expected 0" % status)
        check_nothing_left(r, [r.process.pid] + helpers)
        check_audio_hint(r)
    finally:
        r.close()


def case_no_sound_space(args, workdir):
    r = no_sound_run(args, workdir)
    try:
        wid, _, helpers = open_error_box(r)
        press(r.env, wid, "space")
        status = r.wait_exit(30)
        if status != 255:
            raise Failure("exit status %d after space with the box open, expected 255" % status)
        check_nothing_left(r, [r.process.pid] + helpers)
    finally:
        r.close()


def case_no_sound_answered(args, workdir):
    r = no_sound_run(args, workdir)
    try:
        wid, box, helpers = open_error_box(r)
        press(r.env, box, "Return")
        wait_until("the answered box to go", lambda: not r.error_boxes(), 20)
        wait_until("its helper process to end",
                   lambda: not any(process_alive(p) for p in helpers), 20)
        if r.process.poll() is not None or not window_titled(r.env, "Brimora"):
            raise Failure("the program did not run on after the box was answered")
        log("picture: " + r.wait_for_fractal(wid, client_size(r.env, wid)))
        request_close(r.display.name, wid)
        status = r.wait_exit()
        if status != 0:
            raise Failure("exit status %d after close, expected 0" % status)
        check_nothing_left(r, [r.process.pid])
        check_audio_hint(r)
    finally:
        r.close()


def case_no_vulkan(args, workdir):
    missing = os.path.join(workdir, "no-such-vulkan-driver.json")
    r = PlainRun(args, workdir, lambda env: dict(env, SDL_AUDIODRIVER="dummy",
                                                   VK_ICD_FILENAMES=missing))
    try:
        r.answer_prompt("Return")
        box = r.box("Query Refresh Rate")
        press(r.env, box, "Return")
        status = r.wait_exit(30)
        if status != 255:
            raise Failure("exit status %d without Vulkan, expected 255" % status)
        check_nothing_left(r, [r.process.pid])
        text = r.stderr_text()
        if text.count(VULKAN_HINT) != 1:
            raise Failure("expected one line %r on standard error, got %r" % (VULKAN_HINT, text))
    finally:
        r.close()


# --- A display that fails ---

def xauthority_record(cookie):
    """One Xauthority entry for any display (FamilyWild) with an
    MIT-MAGIC-COOKIE-1 cookie."""
    def field(data):
        return struct.pack(">H", len(data)) + data
    return struct.pack(">H", 0xFFFF) + field(b"") + field(b"") + \
        field(b"MIT-MAGIC-COOKIE-1") + field(cookie)


def case_display_refused(args, workdir):
    """A display named but not reachable: an X server of our own that asks
    for a cookie the program does not have (as a stale DISPLAY or one of
    another user's meets). It must behave as no display at all."""
    server_auth = os.path.join(workdir, "server.Xauthority")
    with open(server_auth, "wb") as f:
        f.write(xauthority_record(os.urandom(16)))
    client_auth = os.path.join(workdir, "empty.Xauthority")
    open(client_auth, "wb").close()
    try:
        display = VirtualDisplay(extra_args=["-auth", server_auth]).start()
    except VirtualDisplayError as e:
        raise Failure(str(e))
    try:
        env = dict(display.env, XAUTHORITY=client_auth, SDL_AUDIODRIVER="dummy")
        try:
            result = subprocess.run([args.brimora], env=env, stdout=subprocess.DEVNULL,
                                    stderr=subprocess.PIPE, timeout=30, cwd=workdir)
        except subprocess.TimeoutExpired:
            raise Failure("the program was still running after 30 s on a display it cannot "
                          "reach")
    finally:
        display.close()
    text = result.stderr.decode(errors="replace")
    if ("Guru Meditation: 1280x720=Yes\n1920x1080=No\n" not in text or
            not text.endswith("Error: Failed to create applicaiton window.\n")):
        raise Failure("standard error was %r" % text)
    if result.returncode != 255:
        raise Failure("exit status %d on a display it cannot reach, expected 255" %
                      result.returncode)


def destroy_window(display_name, wid):
    """What another X client may do to the program's window."""
    xlib = ctypes.CDLL(ctypes.util.find_library("X11") or "libX11.so.6")
    xlib.XOpenDisplay.restype = ctypes.c_void_p
    xlib.XOpenDisplay.argtypes = [ctypes.c_char_p]
    xlib.XDestroyWindow.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
    xlib.XSync.argtypes = [ctypes.c_void_p, ctypes.c_int]
    xlib.XCloseDisplay.argtypes = [ctypes.c_void_p]
    display = xlib.XOpenDisplay(display_name.encode())
    if not display:
        raise Failure("cannot open " + display_name)
    xlib.XDestroyWindow(display, int(wid, 16))
    xlib.XSync(display, 0)
    xlib.XCloseDisplay(display)


def connection_lost(r):
    return ("brimora: the connection to the X display %s was lost (the X server ended or "
            "reset, or the connection was closed)" % r.display.name)


# How the display is lost while the program runs, and the line that must say so.
DISPLAY_LOSSES = {
    "display_killed": (lambda r, wid: r.display.process.kill(), connection_lost),
    "display_reset": (lambda r, wid: r.display.process.send_signal(signal.SIGHUP),
                      connection_lost),
    "window_killed": (lambda r, wid: run(["xkill", "-id", wid], r.env), connection_lost),
    "window_destroyed": (lambda r, wid: destroy_window(r.display.name, wid),
                         lambda r: 'brimora: the window "Brimora" was destroyed by another X '
                                   'client'),
}
XLIB_LINES = ("X connection to", "X Error of failed request", "XIO:")


def case_display_lost(args, workdir, how):
    lose, expected = DISPLAY_LOSSES[how]
    r = PlainRun(args, workdir, lambda env: dict(env, SDL_AUDIODRIVER="dummy"))
    try:
        r.answer_prompt("Return")
        wid = r.main_window()
        r.wait_for_fractal(wid, client_size(r.env, wid))
        lost_at = time.monotonic()
        lose(r, wid)
        status = r.wait_exit(30)
        log("ended %.3f s after the display was lost" % (time.monotonic() - lost_at))
        if status != 255:
            raise Failure("exit status %d after the display was lost, expected 255" % status)
        text = r.stderr_text()
        ours = [line for line in text.splitlines() if line.startswith("brimora: ")]
        if ours != [expected(r)] or any(x in text for x in XLIB_LINES):
            raise Failure("expected the one line %r on standard error, got %r" %
                          (expected(r), text))
    finally:
        r.close()


CASES = {"yes_close": case_yes_close, "no_space": case_no_space,
         "yes_alt_f4": case_yes_alt_f4, "no_display": case_no_display, "soak": case_soak,
         "no_sound_close": case_no_sound_close, "no_sound_space": case_no_sound_space,
         "no_sound_answered": case_no_sound_answered, "no_vulkan": case_no_vulkan,
         "slowed_writes": case_slowed_writes, "display_refused": case_display_refused}
for _how in DISPLAY_LOSSES:
    CASES[_how] = lambda args, workdir, how=_how: case_display_lost(args, workdir, how)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--case", choices=sorted(CASES), required=True)
    parser.add_argument("--brimora", required=True)
    parser.add_argument("--modplay", required=True)
    parser.add_argument("--workdir", required=True)
    parser.add_argument("--seconds", type=int, default=60)
    parser.add_argument("--runs", type=int, default=5)
    args = parser.parse_args()
    tools = ["Xvfb", "xdotool", "xwininfo", "import"]
    if args.case == "slowed_writes":
        tools.append("strace")
    if args.case == "window_killed":
        tools.append("xkill")
    for tool in tools:
        if shutil.which(tool) is None and args.case != "no_display":
            log("skipped: %s is not installed" % tool)
            return SKIP
    args.brimora = os.path.abspath(args.brimora)
    args.modplay = os.path.abspath(args.modplay)
    os.makedirs(args.workdir, exist_ok=True)
    try:
        if CASES[args.case](args, args.workdir) == SKIP:
            return SKIP
    except (Failure, X11Error) as failure:
        log("FAILED: %s" % failure)
        return 1
    log("passed")
    return 0


if __name__ == "__main__":
    sys.exit(main())
