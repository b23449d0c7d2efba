"""The browser a web test drives, whatever its engine.

Each engine has a module of its own whose Browser class implements the same
small interface (chromium: headless Chromium over the DevTools protocol;
firefox: Firefox on a private virtual display over WebDriver BiDi):

  Browser(webgl2=True, init_script=None, loopback_hosts=())
                       a fresh browser with one page; webgl2=False turns
                       WebGL2 off the engine's own way, init_script runs in
                       every document before its scripts, the names in
                       loopback_hosts resolve to 127.0.0.1
  navigate(url)        opens url in the page
  evaluate(expr)       the value of a JavaScript expression (JSON-like)
  wait_for(expr)       waits until the expression is true (await_promise=True:
                       until the promise it gives resolves to a true value)
  press(code, key, key_code)  a key press and release, as KeyboardEvent's
                       code, key and keyCode describe it
  click(selector)      a left click in the middle of an element
  focus()              gives the browser's window the focus, as a visitor has
                       it (in Firefox by a click, which is a gesture)
  screenshot(path)     the page as a PNG (screenshot_png(): its base64 text)
  console_lines()      what the page wrote to its console, and its errors
  close()              ends the browser and every process it started

open_browser(engine, ...) makes one by the engine's name.
"""
import base64
import ctypes
import importlib
import json
import os
import shutil
import signal
import subprocess
import time

ENGINES = ('chromium', 'firefox')

_PR_SET_PDEATHSIG = 1


def _own_session_ended_with_parent():
    # In the child before exec: a session of its own, so close() can end the
    # browser with all its helper processes; and a SIGKILL if the test dies
    # first (a timeout), so no browser is left drawing on its own.
    os.setsid()
    ctypes.CDLL(None, use_errno=True).prctl(_PR_SET_PDEATHSIG, signal.SIGKILL)


def start_browser_process(command, **popen_options):
    """Starts a browser as the leader of a session of its own (see close())."""
    return subprocess.Popen(command, preexec_fn=_own_session_ended_with_parent, **popen_options)


class BrowserBase:
    """What the engines share: waiting and clicking built on evaluate(),
    screenshots built on screenshot_png(), and the end of a browser whose
    processes share a session of their own (self.process, its leader), with
    its connection (self.socket) and fresh profile (self.profile)."""
    socket = None
    process = None
    next_id = 0

    def exchange(self, method, params):
        """Sends a command over the connection and returns its response. Both
        protocols number commands by "id" and answer with that id; every
        other message in between is an event, kept in self.events."""
        self.next_id += 1
        self.socket.send(json.dumps({'id': self.next_id, 'method': method, 'params': params}))
        while True:
            message = json.loads(self.socket.recv())
            if message.get('id') == self.next_id:
                return message
            self.events.append(message)

    def wait_for(self, expression, timeout=120, interval=0.1, await_promise=False):
        """Waits until the expression is true (a promise: until it resolves
        to a true value) and returns its value. An evaluation that fails
        while the page is between two documents (a reload) is tried again."""
        deadline = time.time() + timeout
        while True:
            try:
                value = self.evaluate(expression, await_promise=await_promise)
            except RuntimeError as error:
                value, failure = None, error
            else:
                failure = None
            if value:
                return value
            if time.time() > deadline:
                raise TimeoutError('waited %gs for %s%s' % (timeout, expression,
                                                          ' (%s)' % failure if failure else ''))
            time.sleep(interval)

    def click(self, selector):
        x, y = self.evaluate('(function(){var r=document.querySelector(%s).getBoundingClientRect();'
                             'return [r.x + r.width / 2, r.y + r.height / 2];})()'
                             % json.dumps(selector))
        self.click_at(x, y)

    def screenshot(self, path):
        with open(path, 'wb') as f:
            f.write(base64.b64decode(self.screenshot_png()))

    def close(self):
        if self.socket is not None:
            try:
                self.socket.close()
            except Exception:
                pass
        if self.process is not None:
            # The whole session: helper processes die with the browser,
            # whatever state they are in.
            try:
                os.killpg(self.process.pid, signal.SIGKILL)
            except ProcessLookupError:
                pass
            self.process.wait()
        shutil.rmtree(self.profile, ignore_errors=True)

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()


def open_browser(engine, **options):
    if engine not in ENGINES:
        raise ValueError('unknown browser engine %r (known: %s)' % (engine, ', '.join(ENGINES)))
    return importlib.import_module(engine).Browser(**options)
