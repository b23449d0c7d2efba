"""Headless Chromium (Debian's /usr/bin/chromium) driven over the DevTools
protocol with python3-websocket: nothing is downloaded, and the browser is
kept off the network (fresh profile, background services off).

WebGL2 comes from SwiftShader (--use-angle=swiftshader). Chromium runs as
root only with --no-sandbox. The interface is browser.py's.
"""
import json
import os
import subprocess
import tempfile
import time
import urllib.request

import websocket

from browser import BrowserBase, start_browser_process

CHROMIUM = os.environ.get('BRIMORA_CHROMIUM', '/usr/bin/chromium')

BASE_FLAGS = [
    '--headless=new',
    '--use-angle=swiftshader',
    '--enable-unsafe-swiftshader',
    '--no-sandbox',
    '--disable-background-networking',
    '--disable-component-update',
    '--disable-sync',
    '--disable-quic',
    '--no-first-run',
    '--no-default-browser-check',
    '--disable-extensions',
    '--disable-default-apps',
    '--disable-features=MediaRouter,OptimizationHints,Translate',
    '--metrics-recording-only',
    '--mute-audio',
    '--window-size=2000,1200',
]

# The characters that keys named by KeyboardEvent.key type, where the name is
# not the character itself.
TYPED = {'Enter': '\r'}


class Browser(BrowserBase):
    """One Chromium with one page; call() sends a DevTools command."""

    def __init__(self, extra_flags=(), webgl2=True, init_script=None, loopback_hosts=()):
        self.profile = tempfile.mkdtemp(prefix='brimora-chromium-')
        resolve = ['--host-resolver-rules=' + ', '.join('MAP %s 127.0.0.1' % h for h in loopback_hosts)
                   ] if loopback_hosts else []
        command = [CHROMIUM, *BASE_FLAGS, '--remote-debugging-port=0',
                   '--user-data-dir=' + self.profile, *extra_flags, *resolve,
                   *([] if webgl2 else ['--disable-webgl2']), 'about:blank']
        self.process = start_browser_process(command, stdout=subprocess.DEVNULL,
                                             stderr=subprocess.DEVNULL)
        self.events = []
        try:
            self.socket = websocket.create_connection(self._page_socket(), timeout=300)
            self.call('Runtime.enable')
            self.call('Page.enable')
            if init_script:
                self.call('Page.addScriptToEvaluateOnNewDocument', source=init_script)
        except Exception:
            self.close()
            raise

    def _page_socket(self):
        port_file = os.path.join(self.profile, 'DevToolsActivePort')
        deadline = time.time() + 60
        while True:
            if os.path.exists(port_file):
                with open(port_file) as f:
                    lines = f.read().split()
                if lines:
                    break
            if time.time() > deadline or self.process.poll() is not None:
                raise RuntimeError('Chromium did not start (%s)' % CHROMIUM)
            time.sleep(0.1)
        url = 'http://127.0.0.1:%s/json' % lines[0]
        for _ in range(100):
            pages = [t for t in json.load(urllib.request.urlopen(url)) if t['type'] == 'page']
            if pages:
                return pages[0]['webSocketDebuggerUrl']
            time.sleep(0.1)
        raise RuntimeError('Chromium has no page')

    def call(self, method, **params):
        message = self.exchange(method, params)
        if 'error' in message:
            raise RuntimeError('%s: %s' % (method, message['error']))
        return message['result']

    def evaluate(self, expression, await_promise=False):
        result = self.call('Runtime.evaluate', expression=expression, returnByValue=True,
                           awaitPromise=await_promise)
        if 'exceptionDetails' in result:
            details = result['exceptionDetails']
            raise RuntimeError('%s: %s' % (expression[:80], details.get('exception', {}).get(
                'description', details.get('text'))))
        return result['result'].get('value')

    def navigate(self, url):
        self.call('Page.navigate', url=url)

    def press(self, code, key, key_code):
        """A key press and release as the page's user makes it: a key that
        types a character (Return, Space, letters) sends it with the press,
        as a keyboard does, so the key has the default actions it has for a
        user (Return and Space press a focused button)."""
        text = TYPED.get(key, key if len(key) == 1 else None)
        self.call('Input.dispatchKeyEvent', type='keyDown', code=code, key=key,
                  windowsVirtualKeyCode=key_code, nativeVirtualKeyCode=key_code,
                  **({'text': text, 'unmodifiedText': text} if text else {}))
        self.call('Input.dispatchKeyEvent', type='keyUp', code=code, key=key,
                  windowsVirtualKeyCode=key_code, nativeVirtualKeyCode=key_code)

    def click_at(self, x, y):
        for kind in ('mousePressed', 'mouseReleased'):
            self.call('Input.dispatchMouseEvent', type=kind, x=x, y=y, button='left',
                      clickCount=1)

    def focus(self):
        """A headless Chromium's page always has the focus."""

    def screenshot_png(self):
        return self.call('Page.captureScreenshot', format='png')['data']

    def console_lines(self):
        lines = []
        for e in self.events:
            if e.get('method') == 'Runtime.consoleAPICalled':
                lines.append(' '.join(str(a.get('value', a.get('description', '')))
                                      for a in e['params']['args']))
            elif e.get('method') == 'Runtime.exceptionThrown':
                d = e['params']['exceptionDetails']
                lines.append('exception: ' + d.get('exception', {}).get('description', d.get('text', '')))
        return lines

