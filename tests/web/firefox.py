"""Firefox (Debian's /usr/bin/firefox-esr) driven over WebDriver BiDi, its
built-in remote agent, with python3-websocket: nothing is downloaded.

Firefox runs on a private virtual display (Xvfb, tests/support) rather than
with --headless: its headless mode finds no GL driver here and has no WebGL,
while on a virtual display Mesa's llvmpipe gives it WebGL2. Each browser has a
fresh profile whose preferences keep it off the network (no updates,
telemetry, captive-portal or connectivity checks, safe browsing lists, remote
settings, DNS prefetch) and send its sound to a mock device that plays at
real-time rate (no sound card is needed, none is heard). The agent listens on a port the system chooses
(--remote-debugging-port 0) and prints its address. close() ends Firefox with
every process it started (they share a session of their own), then the
display. The interface is browser.py's.
"""
import collections
import json
import math
import os
import re
import subprocess
import sys
import tempfile
import threading

import websocket

from browser import BrowserBase, start_browser_process

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', 'support'))
from virtual_display import VirtualDisplay  # noqa: E402

FIREFOX = os.environ.get('BRIMORA_FIREFOX', '/usr/bin/firefox-esr')
START_TIMEOUT = 90

PREFS = {
    # first run, default browser, start page
    'browser.shell.checkDefaultBrowser': False,
    'browser.startup.homepage_override.mstone': 'ignore',
    'browser.startup.page': 0,
    'browser.aboutwelcome.enabled': False,
    'startup.homepage_welcome_url': 'about:blank',
    'browser.newtabpage.enabled': False,
    'browser.newtabpage.activity-stream.feeds.system.topstories': False,
    'browser.newtabpage.activity-stream.feeds.snippets': False,
    'browser.topsites.contile.enabled': False,
    'browser.tabs.warnOnClose': False,
    'toolkit.startup.max_resumed_crashes': -1,
    # updates of the browser, its add-ons and media plug-ins
    'app.update.auto': False,
    'app.update.disabledForTesting': True,
    'app.update.checkInstallTime': False,
    'extensions.update.enabled': False,
    'extensions.systemAddon.update.enabled': False,
    'extensions.getAddons.cache.enabled': False,
    'extensions.blocklist.enabled': False,
    'media.gmp-manager.url': '',
    'media.gmp-manager.updateEnabled': False,
    'media.gmp-gmpopenh264.enabled': False,
    'media.gmp-widevinecdm.enabled': False,
    # telemetry, studies, crash reports
    'toolkit.telemetry.enabled': False,
    'toolkit.telemetry.unified': False,
    'toolkit.telemetry.server': '',
    'toolkit.telemetry.archive.enabled': False,
    'datareporting.policy.dataSubmissionEnabled': False,
    'datareporting.healthreport.uploadEnabled': False,
    'app.normandy.enabled': False,
    'app.normandy.api_url': '',
    'app.shield.optoutstudies.enabled': False,
    'browser.ping-centre.telemetry': False,
    'browser.tabs.crashReporting.sendReport': False,
    'breakpad.reportURL': '',
    # background connections
    'network.captive-portal-service.enabled': False,
    'network.connectivity-service.enabled': False,
    'network.dns.disablePrefetch': True,
    'network.prefetch-next': False,
    'network.http.speculative-parallel-limit': 0,
    'network.trr.mode': 5,
    'browser.safebrowsing.malware.enabled': False,
    'browser.safebrowsing.phishing.enabled': False,
    'browser.safebrowsing.downloads.enabled': False,
    'browser.safebrowsing.downloads.remote.enabled': False,
    'browser.safebrowsing.blockedURIs.enabled': False,
    'browser.safebrowsing.provider.google4.updateURL': '',
    'browser.safebrowsing.provider.google.updateURL': '',
    'browser.safebrowsing.provider.mozilla.updateURL': '',
    'services.settings.server': 'data:,#remote-settings-dummy/v1',
    'browser.region.network.url': '',
    'browser.region.update.enabled': False,
    'browser.discovery.enabled': False,
    'geo.provider.network.url': '',
    'security.OCSP.enabled': 0,
    'security.remote_settings.crlite_filters.enabled': False,
    'identity.fxaccounts.enabled': False,
    'browser.search.update': False,
    'messaging-system.rsexperimentloader.enabled': False,
    # sound without a sound card (and without sound on a machine that has
    # one): a mock device that runs the page's audio at real-time rate
    'media.cubeb.force_mock_context': True,
}

# KeyboardEvent.key values WebDriver names by code points of its own (its
# "Enter", U+E007, is the keypad's: the main keyboard's is "Return").
WEBDRIVER_KEYS = {'Enter': '\ue006', 'Escape': '\ue00c', 'Tab': '\ue004'}

_NUMBERS = {'NaN': math.nan, '-0': -0.0, 'Infinity': math.inf, '-Infinity': -math.inf}


def remote_value(value):
    """A BiDi RemoteValue as Python: arrays as lists, objects as dicts,
    undefined and null as None."""
    kind, inner = value['type'], value.get('value')
    if kind in ('undefined', 'null'):
        return None
    if kind == 'number' and isinstance(inner, str):
        return _NUMBERS[inner]
    if kind == 'bigint':
        return int(inner)
    if kind in ('array', 'set'):
        return [remote_value(v) for v in inner]
    if kind in ('object', 'map'):
        return {k if isinstance(k, str) else remote_value(k): remote_value(v) for k, v in inner}
    return inner


class Browser(BrowserBase):
    """One Firefox with one page; call() sends a BiDi command."""

    def __init__(self, webgl2=True, init_script=None, viewport=(2000, 1200), loopback_hosts=()):
        self.profile = tempfile.mkdtemp(prefix='brimora-firefox-')
        self.display = None
        self.reader = None
        self.events = []
        self.output = collections.deque(maxlen=40)
        try:
            prefs = dict(PREFS, **{'webgl.enable-webgl2': webgl2})
            if loopback_hosts:
                prefs['network.dns.localDomains'] = ','.join(loopback_hosts)
            with open(os.path.join(self.profile, 'user.js'), 'w') as f:
                for name, value in prefs.items():
                    f.write('user_pref(%s, %s);\n' % (json.dumps(name), json.dumps(value)))
            self.display = VirtualDisplay().start()
            env = dict(self.display.env, MOZ_CRASHREPORTER_DISABLE='1')
            self.process = start_browser_process(
                [FIREFOX, '--profile', self.profile, '--no-remote', '--remote-debugging-port', '0',
                 'about:blank'],
                env=env, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                stderr=subprocess.STDOUT)
            self.socket = websocket.create_connection(self._agent_address() + '/session',
                                                      suppress_origin=True, timeout=300)
            self.call('session.new', capabilities={})
            self.call('session.subscribe', events=['log.entryAdded'])
            self.context = self.call('browsingContext.getTree')['contexts'][0]['context']
            self.call('browsingContext.setViewport', context=self.context,
                      viewport={'width': viewport[0], 'height': viewport[1]})
            if init_script:
                self.call('script.addPreloadScript',
                          functionDeclaration='() => {\n%s\n}' % init_script)
        except Exception:
            self.close()
            raise

    def _agent_address(self):
        """The agent's ws:// address, once Firefox prints it. Its output is
        read to the end by a thread, so Firefox never blocks on a full pipe,
        and the last lines are kept for the message of a failed start."""
        found = {}
        ready = threading.Event()

        def read():
            for raw in self.process.stdout:
                line = raw.decode(errors='replace').rstrip()
                self.output.append(line)
                match = re.search(r'WebDriver BiDi listening on (ws://\S+)', line)
                if match and not ready.is_set():
                    found['address'] = match.group(1)
                    ready.set()
            ready.set()  # end of output: Firefox has exited

        self.reader = threading.Thread(target=read, daemon=True)
        self.reader.start()
        if not ready.wait(START_TIMEOUT) or 'address' not in found:
            raise RuntimeError('Firefox (%s) did not start its remote agent: %s'
                               % (FIREFOX, ' | '.join(self.output) or '(no output)'))
        return found['address']

    def call(self, method, **params):
        message = self.exchange(method, params)
        if message.get('type') == 'error':
            raise RuntimeError('%s: %s: %s' % (method, message.get('error'), message.get('message')))
        return message['result']

    def evaluate(self, expression, await_promise=False):
        result = self.call('script.evaluate', expression=expression,
                           target={'context': self.context}, awaitPromise=await_promise,
                           resultOwnership='none')
        if result['type'] == 'exception':
            details = result['exceptionDetails']
            raise RuntimeError('%s: %s' % (expression[:80], details.get('text')))
        return remote_value(result['result'])

    def navigate(self, url):
        self.call('browsingContext.navigate', context=self.context, url=url, wait='interactive')

    def press(self, code, key, key_code):
        value = WEBDRIVER_KEYS.get(key, key)
        self.call('input.performActions', context=self.context, actions=[{
            'type': 'key', 'id': 'keyboard',
            'actions': [{'type': 'keyDown', 'value': value}, {'type': 'keyUp', 'value': value}]}])

    def click_at(self, x, y):
        self.call('input.performActions', context=self.context, actions=[{
            'type': 'pointer', 'id': 'mouse', 'parameters': {'pointerType': 'mouse'},
            'actions': [{'type': 'pointerMove', 'x': int(x), 'y': int(y), 'origin': 'viewport'},
                        {'type': 'pointerDown', 'button': 0},
                        {'type': 'pointerUp', 'button': 0}]}])

    def focus(self):
        """Gives the window the focus as a visitor's click does: on a virtual
        display with no window manager Firefox takes it from a real click in
        its page alone (neither BiDi's browsingContext.activate nor xdotool's
        windowfocus gives it). The click is the X server's, in the page's top
        left corner, so the page counts it as a gesture."""
        if self.evaluate('document.hasFocus()'):
            return
        x, y = self.evaluate('[mozInnerScreenX + 2, mozInnerScreenY + 2]')
        subprocess.run(['xdotool', 'mousemove', str(int(x)), str(int(y)), 'click', '1'],
                       env=self.display.env, check=True)
        self.wait_for('document.hasFocus()', 30)

    def screenshot_png(self):
        return self.call('browsingContext.captureScreenshot', context=self.context)['data']

    def console_lines(self):
        lines = []
        for e in self.events:
            if e.get('method') == 'log.entryAdded':
                entry = e['params']
                prefix = 'exception: ' if entry.get('type') == 'javascript' else ''
                lines.append(prefix + str(entry.get('text')))
        return lines

    def close(self):
        super().close()
        if self.reader is not None:
            self.reader.join(10)
            self.process.stdout.close()
        if self.display is not None:
            self.display.close()
