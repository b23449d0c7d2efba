"""A private X server (Xvfb) for tests and benchmarks.

The server picks a free display number itself (-displayfd), so two runs, or
anything else on the machine, never collide. start() returns once the server
has written its number, which it does only when it accepts connections; it
raises VirtualDisplayError with the server's own messages when it does not.

    with VirtualDisplay() as display:
        subprocess.run(cmd, env=display.env)      # DISPLAY set, WAYLAND_DISPLAY removed
"""

import os
import selectors
import subprocess
import tempfile
import time


class VirtualDisplayError(RuntimeError):
    pass


class VirtualDisplay:
    def __init__(self, size="2560x1440x24", timeout=30.0, extra_args=()):
        self.size = size
        self.timeout = timeout
        self.extra_args = list(extra_args)
        self.process = None
        self.name = None
        self.env = None

    def start(self):
        read_fd, write_fd = os.pipe()
        self._log = tempfile.TemporaryFile()
        try:
            self.process = subprocess.Popen(
                # -noreset: by default the server resets whenever its last
                # client leaves, and a client connecting during the reset is
                # turned away (polling with short-lived tools makes that happen).
                ["Xvfb", "-displayfd", str(write_fd), "-noreset", "-screen", "0", self.size,
                 "-nolisten", "tcp"] + self.extra_args,
                pass_fds=(write_fd,), stdin=subprocess.DEVNULL,
                stdout=self._log, stderr=self._log)
        finally:
            os.close(write_fd)
        number = b""
        deadline = time.monotonic() + self.timeout
        try:
            # The server writes "N\n" once it listens; end of file means it exited.
            with selectors.DefaultSelector() as sel:
                sel.register(read_fd, selectors.EVENT_READ)
                while not number.endswith(b"\n"):
                    left = deadline - time.monotonic()
                    if left <= 0 or not sel.select(left):
                        self.close()
                        raise VirtualDisplayError(
                            "Xvfb gave no display number within %.0f s: %s"
                            % (self.timeout, self._messages()))
                    chunk = os.read(read_fd, 64)
                    if not chunk:
                        self.close()
                        raise VirtualDisplayError(
                            "Xvfb exited before it was ready: %s" % self._messages())
                    number += chunk
        finally:
            os.close(read_fd)
        self.name = ":" + number.decode().strip()
        self.env = dict(os.environ, DISPLAY=self.name)
        self.env.pop("WAYLAND_DISPLAY", None)
        return self

    def _messages(self):
        self._log.seek(0)
        text = self._log.read().decode(errors="replace").strip()
        return text or "(no output)"

    def close(self):
        if self.process is not None and self.process.poll() is None:
            self.process.terminate()
            try:
                self.process.wait(10)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait()

    def __enter__(self):
        return self.start()

    def __exit__(self, *exc):
        self.close()
