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
import subprocess
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from virtual_display import VirtualDisplay, VirtualDisplayError  # noqa: E402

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


def top_level_windows(env):
    """[(id, title, width, height)] of the root window's children."""
    out = run(["xwininfo", "-root", "-children"], env, check=False)
    found = []
    for line in out.splitlines():
        m = re.match(r'\s*(0x[0-9a-f]+) "(.*)":.*?\s(\d+)x(\d+)[+-]', line)
        if m:
            found.append((m.group(1), m.group(2), int(m.group(3)), int(m.group(4))))
    return found


def window_titled(env, title, viewable=True):
    for wid, name, _, _ in top_level_windows(env):
        if name != title:
            continue
        if viewable and "IsViewable" not in run(["xwininfo", "-id", wid], env, check=False):
            continue
        return wid
    return None


def client_size(env, wid):
    info = run(["xwininfo", "-id", wid], env)
    width = int(re.search(r"Width: (\d+)", info).group(1))
    height = int(re.search(r"Height: (\d+)", info).group(1))
    return width, height


def press(env, wid, key):
    run(["xdotool", "windowfocus", "--sync", wid, "key", key], env)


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

    def __init__(self, args, workdir):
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
            self.process = subprocess.Popen([args.brimora], env=env, stdout=self.stdout,
                                            stderr=self.stderr, cwd=workdir)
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
        with open(self.stderr_path, "rb") as f:
            text = f.read().decode(errors="replace")
        figures = {}
        for key, value in re.findall(r"(\w+)=(-?\d+)", text):
            figures[key] = int(value)
        return text, figures

    def close(self):
        if self.process.poll() is None:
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
    if os.path.exists(rendered_path):  # an earlier run's (brimora-modplay keeps a file)
        os.remove(rendered_path)
    # The demo plays the tune round and round; the player stops where the song
    # comes back unless asked for more passes (96 s each).
    # --force: the render of an earlier run of this case may still be there.
    subprocess.run([args.modplay, "-o", rendered_path, "--force", "--seconds", str(seconds), "--raw",
                    "--loop", str(seconds // 90 + 1)],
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
        def enough_audio():
            if not os.path.exists(r.capture):
                return False
            with open(r.capture, "rb") as f:
                data = f.read()
            return len(data) - strip_leading_silence(data) >= 3 * BYTES_PER_SECOND
        wait_until("three seconds of captured audio", enough_audio, 60, interval=0.25)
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


CASES = {"yes_close": case_yes_close, "no_space": case_no_space,
         "yes_alt_f4": case_yes_alt_f4, "no_display": case_no_display, "soak": case_soak,
         "no_sound_close": case_no_sound_close, "no_sound_space": case_no_sound_space,
         "no_sound_answered": case_no_sound_answered, "no_vulkan": case_no_vulkan}


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--case", choices=sorted(CASES), required=True)
    parser.add_argument("--brimora", required=True)
    parser.add_argument("--modplay", required=True)
    parser.add_argument("--workdir", required=True)
    parser.add_argument("--seconds", type=int, default=60)
    args = parser.parse_args()
    for tool in ("Xvfb", "xdotool", "xwininfo", "import"):
        if shutil.which(tool) is None and args.case != "no_display":
            log("skipped: %s is not installed" % tool)
            return SKIP
    args.brimora = os.path.abspath(args.brimora)
    args.modplay = os.path.abspath(args.modplay)
    os.makedirs(args.workdir, exist_ok=True)
    try:
        CASES[args.case](args, args.workdir)
    except Failure as failure:
        log("FAILED: %s" % failure)
        return 1
    log("passed")
    return 0


if __name__ == "__main__":
    sys.exit(main())
