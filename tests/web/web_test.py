"""Browser tests of the web build: the program in a browser, on each engine.

Each case serves build/web (BRIMORA_WEB_BUILD) on 127.0.0.1 with the
cross-origin isolation headers, opens the page in a fresh browser of the
engine BRIMORA_WEB_ENGINE names (chromium: headless Chromium over the
DevTools protocol; firefox: Firefox on a virtual display over WebDriver BiDi;
see browser.py) and drives it like a user (keys, clicks). The page's test
hooks (Module._BrimoraWeb...) fix the clock, count the presented
frames, read the presented frame and keep a copy of the submitted audio.

Frames are compared with the C++ model run natively (brimora_web_model of
the desktop build BRIMORA_NATIVE_BUILD) with the browser's own sin and cos,
evaluated in WebGL2 for exactly the arguments the model asks for; the audio
with brimora-modplay --raw of the same build.

Run one case by hand:
  BRIMORA_WEB_ENGINE=firefox /usr/bin/python3 tests/web/web_test.py WebTest.test_EscapeGives1920x1080
The exit status is SKIPPED when every case run was skipped (ctest shows it
as a skip, with the reason in the log).
"""
import base64
import json
import os
import re
import shutil
import struct
import subprocess
import sys
import tempfile
import threading
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from browser import open_browser  # noqa: E402
import serve_web  # noqa: E402

ENGINE = os.environ.get('BRIMORA_WEB_ENGINE', 'chromium')
WEB_BUILD = os.environ.get('BRIMORA_WEB_BUILD', 'build/web')
NATIVE_BUILD = os.environ.get('BRIMORA_NATIVE_BUILD', 'build/release')
CLEAR_COLOUR = bytes((100, 149, 237, 255))

SKIPPED = 77

# Share of a 1280x720 frame's pixels that must equal the model's, per engine.
# Chromium draws with SwiftShader, whose arithmetic matches the model's: all
# but a few pixels equal. Firefox draws with Mesa's llvmpipe, whose float
# results differ from the model's in the last bits (WebGL2's shading language
# has no `precise` to forbid that); the fractal's filaments magnify those
# bits into other colours, while the rest of the picture agrees: about 86%
# equal at the tested time, against 2% for the same frame upside down.
MODEL_AGREEMENT = {'chromium': 0.99, 'firefox': 0.80}

# A page in a browser without Web Audio.
NO_WEB_AUDIO = 'delete window.AudioContext; delete window.webkitAudioContext;'

PROMPT_CAPTION = 'Guru Meditation'
PROMPT_TEXT = '1280x720=Yes\n1920x1080=No'

# Evaluates sin or cos in WebGL2 for float arguments given as bit patterns
# (one fragment per argument, results read back as bit patterns).
TRIG_PROBE = r'''
window.brimoraTrigProbe = function(kind, bits) {
  var canvas = document.createElement('canvas');
  var gl = canvas.getContext('webgl2');
  var width = Math.min(bits.length, 1024), height = Math.ceil(bits.length / width);
  var args = new Uint32Array(width * height * 4);
  for (var i = 0; i < bits.length; ++i) args[4 * i] = bits[i];
  function texture(data) {
    var t = gl.createTexture();
    gl.bindTexture(gl.TEXTURE_2D, t);
    gl.texParameteri(gl.TEXTURE_2D, gl.TEXTURE_MIN_FILTER, gl.NEAREST);
    gl.texParameteri(gl.TEXTURE_2D, gl.TEXTURE_MAG_FILTER, gl.NEAREST);
    gl.texImage2D(gl.TEXTURE_2D, 0, gl.RGBA32UI, width, height, 0, gl.RGBA_INTEGER,
                  gl.UNSIGNED_INT, data);
    return t;
  }
  var target = texture(null);
  var framebuffer = gl.createFramebuffer();
  gl.bindFramebuffer(gl.FRAMEBUFFER, framebuffer);
  gl.framebufferTexture2D(gl.FRAMEBUFFER, gl.COLOR_ATTACHMENT0, gl.TEXTURE_2D, target, 0);
  var input = texture(args);
  function shader(type, text) {
    var s = gl.createShader(type);
    gl.shaderSource(s, text);
    gl.compileShader(s);
    if (!gl.getShaderParameter(s, gl.COMPILE_STATUS)) throw new Error(gl.getShaderInfoLog(s));
    return s;
  }
  var program = gl.createProgram();
  gl.attachShader(program, shader(gl.VERTEX_SHADER, '#version 300 es\n' +
      'void main() { gl_Position = vec4(float((gl_VertexID & 1) * 4 - 1),' +
      ' float((gl_VertexID >> 1) * 4 - 1), 0.0, 1.0); }'));
  gl.attachShader(program, shader(gl.FRAGMENT_SHADER, '#version 300 es\n' +
      'precision highp float; precision highp int; precision highp usampler2D;\n' +
      'uniform usampler2D args; out uvec4 result;\n' +
      'void main() { float x = uintBitsToFloat(texelFetch(args, ivec2(gl_FragCoord.xy), 0).r);\n' +
      ' result = uvec4(floatBitsToUint(' + kind + '(x)), 0u, 0u, 0u); }'));
  gl.linkProgram(program);
  if (!gl.getProgramParameter(program, gl.LINK_STATUS)) throw new Error(gl.getProgramInfoLog(program));
  gl.useProgram(program);
  gl.activeTexture(gl.TEXTURE0);
  gl.bindTexture(gl.TEXTURE_2D, input);
  gl.uniform1i(gl.getUniformLocation(program, 'args'), 0);
  gl.viewport(0, 0, width, height);
  gl.drawArrays(gl.TRIANGLES, 0, 3);
  var out = new Uint32Array(width * height * 4);
  gl.readPixels(0, 0, width, height, gl.RGBA_INTEGER, gl.UNSIGNED_INT, out);
  var results = [];
  for (var i = 0; i < bits.length; ++i) results.push(out[4 * i]);
  return results;
};
'''

# The presented frame (RGBA, rows top first) as base64, and its size.
READ_FRAME = r'''
(function() {
  var capacity = 1920 * 1080 * 4;
  var data = Module._malloc(capacity + 8);
  var bytes = Module._BrimoraWebglReadPresentedFrame(data, capacity, data + capacity,
                                                     data + capacity + 4);
  var width = HEAP32[(data + capacity) >> 2], height = HEAP32[(data + capacity + 4) >> 2];
  var pixels = HEAPU8.slice(data, data + bytes);
  Module._free(data);
  var text = '';
  for (var i = 0; i < pixels.length; i += 0x8000)
    text += String.fromCharCode.apply(null, pixels.subarray(i, i + 0x8000));
  return [width, height, btoa(text)];
})()
'''


def f32(x):
    return struct.unpack('<f', struct.pack('<f', x))[0]


def frame_constants(delta_ms):
    """time and count of a frame whose clock advanced delta_ms since the loop
    began, with the clock fixed at the prompt's answer (as the frame loop
    computes them, in single precision)."""
    elapsed = f32(f32(f32(float(delta_ms)) / 1000.0) * 1000.0)
    return int(elapsed) // 10, delta_ms


class Server:
    """serve_web's server on 127.0.0.1 in a thread: with the isolation
    headers, or (isolation=False) a host without them whose files no browser
    keeps. `requests` lists (path, status) as they came."""

    def __init__(self, directory, isolation=True, port=0):
        self.server = serve_web.make_server(directory, port, isolation=isolation)
        self.thread = threading.Thread(target=self.server.serve_forever, daemon=True)
        self.thread.start()
        self.port = self.server.server_address[1]
        self.url = 'http://127.0.0.1:%d/' % self.port

    @property
    def requests(self):
        return self.server.requests

    def close(self):
        self.server.shutdown()
        self.server.server_close()


class PlainServer:
    """`python3 -m http.server` in a directory: no headers of its own.
    `requests` lists (path, status) as its log tells them."""

    def __init__(self, directory):
        self.process = subprocess.Popen(
            [sys.executable, '-u', '-m', 'http.server', '0', '--bind', '127.0.0.1',
             '--directory', directory],
            stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
        line = self.process.stdout.readline()
        match = re.search(r'port (\d+)', line)
        if not match:
            self.close()
            raise RuntimeError('http.server did not start: %r' % line)
        self.port = int(match.group(1))
        self.url = 'http://127.0.0.1:%d/' % self.port
        self.requests = []
        self.reader = threading.Thread(target=self._read_log, daemon=True)
        self.reader.start()

    def _read_log(self):
        # '127.0.0.1 - - [date] "GET /path HTTP/1.1" 200 -'
        for line in self.process.stderr:
            match = re.search(r'"[A-Z]+ (\S+) [^"]*" (\d+)', line)
            if match:
                self.requests.append((match.group(1), int(match.group(2))))

    def close(self):
        self.process.kill()
        self.process.wait()
        self.process.stdout.close()
        if hasattr(self, 'reader'):
            self.reader.join(10)
        self.process.stderr.close()


class WebTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        if not os.path.exists(os.path.join(WEB_BUILD, 'brimora.js')):
            raise unittest.SkipTest('no web build in %s' % WEB_BUILD)
        cls.server = Server(WEB_BUILD)

    @classmethod
    def tearDownClass(cls):
        cls.server.close()

    def open(self, **options):
        """A fresh browser of the engine under test showing the page;
        options as browser.py's Browser takes them."""
        self.first_request = len(self.server.requests)
        browser = open_browser(ENGINE, **options)
        self.addCleanup(self.report_and_close, browser)
        browser.navigate(self.server.url)
        return browser

    def report_and_close(self, browser):
        # The page's console, for the log of a failing case.
        for line in browser.console_lines()[-30:]:
            print('page:', line)
        browser.close()

    # --- the page's parts --------------------------------------------------

    def boxes(self, browser):
        return browser.evaluate(
            '[].map.call(document.querySelectorAll(".brimora-box"), function(b) { return ['
            'b.querySelector(".brimora-box-caption").textContent,'
            'b.querySelector(".brimora-box-text").textContent,'
            '[].map.call(b.querySelectorAll("button"), function(x) { return x.textContent; })]; })')

    def wait_for_box(self, browser, caption, text, buttons, timeout=120):
        browser.wait_for('document.querySelectorAll(".brimora-box").length > 0', timeout)
        self.assertEqual(self.boxes(browser), [[caption, text, buttons]])

    def wait_for_prompt(self, browser):
        self.wait_for_box(browser, PROMPT_CAPTION, PROMPT_TEXT, ['Yes', 'No'])

    def frames(self, browser):
        return browser.evaluate('Module._BrimoraWebFramesPresented()')

    def wait_for_frames(self, browser, n, timeout=120):
        browser.wait_for('Module._BrimoraWebFramesPresented() >= %d || '
                         'window.brimoraExitStatus !== undefined' % n, timeout)
        self.assertIsNone(browser.evaluate('window.brimoraExitStatus'),
                          'the program ended: %s' % self.status_line(browser))
        self.assertEqual(self.boxes(browser), [])

    def wait_for_exit(self, browser, timeout=60):
        browser.wait_for('window.brimoraExitStatus !== undefined', timeout)
        return browser.evaluate('window.brimoraExitStatus')

    def status_line(self, browser):
        return browser.evaluate('document.getElementById("brimora-status").textContent')

    def card(self, browser):
        """The page's card as the visitor sees it: [title, text, buttons,
        font size in px, distance of its centre from the view's centre in
        px], or None while it is hidden."""
        return browser.evaluate(
            '(function() { var c = document.getElementById("brimora-card");'
            'if (c.hidden || !c.getClientRects().length) return null;'
            'var box = c.querySelector(".brimora-card"), r = box.getBoundingClientRect();'
            'return [c.querySelector("h1").textContent, c.querySelector("p").textContent,'
            '[].map.call(c.querySelectorAll("button"), function(b) { return b.textContent; }),'
            'parseFloat(getComputedStyle(c.querySelector("p")).fontSize),'
            'Math.hypot(r.left + r.width / 2 - innerWidth / 2, r.top + r.height / 2 - innerHeight / 2)];'
            '})()')

    def notice(self, browser, id_):
        """The text of a notice of the status bar while it shows, else None."""
        return browser.evaluate(
            '(function() { var n = document.getElementById(%r);'
            'return n && !n.hidden && n.getClientRects().length ? n.textContent : null; })()' % id_)

    def assert_no_error_and_no_failed_request(self, browser, server, first_request=0):
        """Nothing uncaught in the page's console and no request that failed
        (a 404 for a missing icon, say) from first_request on."""
        browser.evaluate('0')  # (what the page logged before this answer comes with it)
        self.assertEqual([l for l in browser.console_lines() if l.startswith('exception:')], [])
        self.assertEqual([r for r in server.requests[first_request:]
                          if not isinstance(r[1], int) or r[1] >= 400], [])

    def assert_ended(self, browser, status, how):
        """The program ended with `status`: its window is gone, and the card
        says how (`how`), with the status and a button to run it again."""
        self.assertEqual(self.wait_for_exit(browser), status)
        card = browser.wait_for('document.getElementById("brimora-card").hidden === false', 30) and \
            self.card(browser)
        self.assertEqual(card[0], 'The demo has ended')
        self.assertIn(how, card[1])
        self.assertIn('(exit status %d)' % status, card[1])
        self.assertEqual(card[2], ['Run the demo again'])
        self.assertFalse(self.canvas(browser)[2], 'the window is still shown')
        self.assertEqual(self.boxes(browser), [])
        self.assertIsNone(browser.evaluate('document.fullscreenElement'))
        # The sound stops with the program.
        browser.wait_for('window.brimoraAudioStats.state === "closed" || '
                         'window.brimoraAudioStats.state === "none"', 30)

    def canvas(self, browser):
        return browser.evaluate('(function() { var c = document.getElementById("canvas");'
                                'return [c.width, c.height, !c.closest(".brimora-window").hidden,'
                                'c.closest(".brimora-window").querySelector(".brimora-title")'
                                '.textContent]; })()')

    def read_frame(self, browser):
        width, height, data = browser.evaluate(READ_FRAME)
        return width, height, base64.b64decode(data)

    def press(self, browser, name):
        keys = {'Return': ('Enter', 'Enter', 13), 'Escape': ('Escape', 'Escape', 27),
                'Space': ('Space', ' ', 32), 'Tab': ('Tab', 'Tab', 9)}
        browser.press(*keys[name])

    # --- the model -----------------------------------------------------------

    def model_frame(self, browser, time_, sizex, sizey, count, width, height):
        """The model's frame with the browser's sin and cos."""
        tool = os.path.join(NATIVE_BUILD, 'brimora_web_model')
        if not os.path.exists(tool):
            self.fail('%s is missing: build the desktop preset first' % tool)
        browser.evaluate(TRIG_PROBE)
        with tempfile.TemporaryDirectory() as work:
            table = os.path.join(work, 'trig.txt')
            out = os.path.join(work, 'out')
            open(table, 'w').close()
            for _ in range(8):
                result = subprocess.run([tool, str(time_), str(sizex), str(sizey), str(count),
                                         str(width), str(height), table, out])
                if result.returncode == 0:
                    with open(out, 'rb') as f:
                        return f.read()
                self.assertEqual(result.returncode, 3, 'brimora_web_model failed')
                missing = {'s': [], 'c': []}
                with open(out) as f:
                    for line in f:
                        kind, arg = line.split()
                        missing[kind].append(int(arg, 16))
                with open(table, 'a') as f:
                    for kind, name in (('s', 'sin'), ('c', 'cos')):
                        if not missing[kind]:
                            continue
                        results = browser.evaluate('brimoraTrigProbe(%r, %s)' % (name, missing[kind]))
                        for arg, value in zip(missing[kind], results):
                            f.write('%s %08x %08x\n' % (kind, arg, value))
            self.fail('the model kept asking for new sin/cos arguments')

    # --- cases -----------------------------------------------------------------

    def test_ReturnGives1280x720AndTheModelsFrameSpaceEnds(self):
        browser = self.open()
        self.wait_for_prompt(browser)
        # The clock stands still from the answer on: every frame has time 0 and
        # count 0 until the test moves it.
        start = 100000
        browser.evaluate('Module._BrimoraWebSetClockForTest(%d)' % start)
        self.press(browser, 'Return')
        self.wait_for_frames(browser, 2)
        self.assertEqual(self.canvas(browser), [1280, 720, True, 'Brimora'])

        delta = 4321
        time_, count = frame_constants(delta)
        shown = self.frames(browser)
        browser.evaluate('Module._BrimoraWebSetClockForTest(%d)' % (start + delta))
        # The next frame may have read the clock before it moved; the one
        # after has not, and every later one shows the same picture.
        self.wait_for_frames(browser, shown + 2)
        width, height, pixels = self.read_frame(browser)
        self.assertEqual((width, height, len(pixels)), (1280, 720, 1280 * 720 * 4))

        clear = sum(1 for i in range(0, len(pixels), 4) if pixels[i:i + 4] == CLEAR_COLOUR)
        self.assertEqual(clear, 0, 'pixels of the clear colour: the quad does not cover the canvas')

        model = self.model_frame(browser, time_, 1280, 720, count, 1280, 720)
        equal = sum(1 for i in range(0, len(pixels), 4) if pixels[i:i + 4] == model[i:i + 4])
        total = 1280 * 720
        worst = max(abs(a - b) for a, b in zip(pixels, model))
        print('%s: model comparison at time %d, count %d: %d of %d pixels equal (%.4f %%), '
              'largest difference %d' % (ENGINE, time_, count, equal, total, 100.0 * equal / total,
                                         worst))
        self.assertGreaterEqual(equal / total, MODEL_AGREEMENT[ENGINE])

        # The space bar ends the program at once with status -1: the window
        # goes, the card says so, and nothing was left uncaught or missing.
        self.press(browser, 'Space')
        self.assert_ended(browser, -1, 'You pressed the space bar')
        frames = self.frames(browser)
        time.sleep(0.5)
        self.assertEqual(self.frames(browser), frames, 'frames after the end')
        self.assert_no_error_and_no_failed_request(browser, self.server, self.first_request)
        # A click on the card's button runs the demo again.
        browser.click('#brimora-card button')
        self.wait_for_prompt(browser)

    def test_EscapeGives1920x1080(self):
        browser = self.open()
        self.wait_for_prompt(browser)
        self.press(browser, 'Escape')
        self.wait_for_frames(browser, 2)
        self.assertEqual(self.canvas(browser), [1920, 1080, True, 'Brimora'])
        width, height, pixels = self.read_frame(browser)
        self.assertEqual((width, height), (1920, 1080))
        self.assertNotIn(CLEAR_COLOUR, [pixels[i:i + 4] for i in range(0, len(pixels), 4 * 97)])

    def test_CloseButtonEndsWithZero(self):
        browser = self.open()
        # (the keys below go to the page's focused button, as they do for a
        # visitor: Firefox's window here has the focus once clicked)
        browser.focus()
        self.wait_for_prompt(browser)
        browser.click('.brimora-box-button[data-id="6"]')  # Yes, by mouse
        self.wait_for_frames(browser, 1)
        self.assertEqual(self.canvas(browser)[:2], [1280, 720])
        browser.click('.brimora-close')
        self.assert_ended(browser, 0, 'You closed its window')
        self.assert_no_error_and_no_failed_request(browser, self.server, self.first_request)
        # The card's button has the focus, and Return presses it: the demo
        # runs again (the page loads anew), with its sound.
        self.assertEqual(browser.evaluate('document.activeElement.textContent'),
                         'Run the demo again')
        self.press(browser, 'Return')
        self.wait_for_prompt(browser)
        self.press(browser, 'Return')
        self.wait_for_frames(browser, 1)
        self.assertIsNone(self.card(browser))
        browser.wait_for('window.brimoraAudioStats.framesPlayed > 0', 60)
        self.assertIsNone(self.notice(browser, 'brimora-sound-hint'))

    def test_SubmittedAudioEqualsThePlayer(self):
        modplay = os.path.join(NATIVE_BUILD, 'brimora-modplay')
        if not os.path.exists(modplay):
            self.fail('%s is missing: build the desktop preset first' % modplay)
        browser = self.open()
        self.wait_for_prompt(browser)
        seconds = 4
        browser.evaluate('Module._BrimoraWebAudioCaptureStart(%d)' % (44100 * seconds))
        self.press(browser, 'Return')
        browser.wait_for('Module._BrimoraWebAudioCaptureFrames() >= %d' % (44100 * seconds), 120)
        frames = browser.evaluate('Module._BrimoraWebAudioCaptureFrames()')
        data = base64.b64decode(browser.evaluate(
            '(function() { var p = Module._BrimoraWebAudioCaptureData();'
            'var bytes = HEAPU8.slice(p, p + %d), text = "";'
            'for (var i = 0; i < bytes.length; i += 0x8000)'
            ' text += String.fromCharCode.apply(null, bytes.subarray(i, i + 0x8000));'
            'return btoa(text); })()' % (frames * 4)))
        with tempfile.TemporaryDirectory() as work:
            raw = os.path.join(work, 'player.raw')
            subprocess.run([modplay, '--raw', '--seconds', str(seconds + 1), '-o', raw],
                           check=True, stdout=subprocess.DEVNULL)
            with open(raw, 'rb') as f:
                expected = f.read()[:frames * 4]
        self.assertEqual(len(data), frames * 4)
        self.assertGreater(max(data), 0, 'only silence was submitted')
        # Return is a gesture: the sound runs without asking for one.
        browser.wait_for('window.brimoraAudioStats.framesPlayed > 0', 60)
        self.assertIsNone(self.notice(browser, 'brimora-sound-hint'))
        # An abort is an end too: the window goes, the card says so, and the
        # sound stops.
        browser.evaluate('setTimeout(function() { abort("a test\'s abort"); }, 0)')
        browser.wait_for('document.getElementById("brimora-card").hidden === false', 30)
        self.assertEqual(self.card(browser)[0], 'The demo stopped unexpectedly')
        self.assertFalse(self.canvas(browser)[2], 'the window is still shown')
        browser.wait_for('window.brimoraAudioStats.state === "closed"', 30)
        if data != expected:
            first = next(i for i in range(len(data)) if data[i] != expected[i])
            self.fail('the submitted audio differs from the player from frame %d of %d'
                      % (first // 4, frames))

    def test_NoWebAudioShowsTheAudioBoxAndDrawsOn(self):
        # A page without Web Audio: the audio thread's box (shown from its
        # own thread while the frames go on), then the program runs silent.
        browser = self.open(init_script=NO_WEB_AUDIO)
        self.wait_for_prompt(browser)
        self.assertFalse(browser.evaluate('"AudioContext" in window'))
        self.press(browser, 'Return')
        browser.wait_for('document.querySelectorAll(".brimora-box").length > 0', 120)
        self.assertEqual(self.boxes(browser), [['Error', 'Failed creating mastering voice', ['OK']]])
        frames = self.frames(browser)
        browser.wait_for('Module._BrimoraWebFramesPresented() > %d' % frames, 120)
        self.press(browser, 'Return')
        browser.wait_for('document.querySelectorAll(".brimora-box").length == 0', 30)
        frames = self.frames(browser)
        self.wait_for_frames(browser, frames + 1)
        self.press(browser, 'Space')
        self.assertEqual(self.wait_for_exit(browser), -1)

    # Counts the page's loads in this tab (the count survives a reload), and
    # keeps what the card says when each document is ready. (Only in the
    # page's documents: an about:blank has no storage to count in.)
    COUNT_LOADS = ('if (window.top === window && location.protocol === "http:") {'
                   'sessionStorage.brimoraLoads = String(Number(sessionStorage.brimoraLoads || 0) + 1);'
                   'document.addEventListener("DOMContentLoaded", function() {'
                   ' var c = document.getElementById("brimora-card");'
                   ' sessionStorage.brimoraCards = (sessionStorage.brimoraCards || "") +'
                   '  (c.hidden ? "-" : c.querySelector("h1").textContent + ": " +'
                   '   c.querySelector("p").textContent) + "|"; }); }')

    def main_frame_loads(self, browser):
        return int(browser.evaluate('sessionStorage.brimoraLoads || "0"'))

    def test_PlainStaticServerRunsTheDemoAfterOneReload(self):
        # No isolation headers: the page's service worker adds them, the page
        # reloads once and the program runs with its threads and sound.
        server = PlainServer(WEB_BUILD)
        self.addCleanup(server.close)
        browser = open_browser(ENGINE, init_script=self.COUNT_LOADS)
        self.addCleanup(self.report_and_close, browser)
        browser.navigate(server.url)
        self.wait_for_prompt(browser)
        self.assertTrue(browser.evaluate('window.crossOriginIsolated'))
        self.press(browser, 'Return')
        self.wait_for_frames(browser, 2)
        self.assertEqual(self.canvas(browser), [1280, 720, True, 'Brimora'])
        browser.wait_for('window.brimoraAudioStats.framesPlayed > 0', 60)
        self.assertEqual(self.main_frame_loads(browser), 2, 'the page loaded other than twice')
        # Until the prompt, the card says what is going on.
        self.assertEqual(browser.evaluate('sessionStorage.brimoraCards'),
                         'Brimora: Preparing the page…|Brimora: Loading the demo…|')
        self.assertIsNone(self.card(browser))
        # What a link to the page shows: a description and a picture that
        # the host serves.
        self.assertTrue(browser.evaluate(
            'document.querySelector("meta[name=description]").content.length > 20'))
        image = browser.evaluate(
            'fetch(document.querySelector("meta[property=\'og:image\']").content).then('
            'function(r) { return [r.status, r.headers.get("Content-Type")]; })', await_promise=True)
        self.assertEqual(image, [200, 'image/jpeg'])
        self.press(browser, 'Space')
        self.assert_ended(browser, -1, 'You pressed the space bar')
        # From the first load through the reload to the end: nothing
        # uncaught, nothing the host did not have.
        self.assert_no_error_and_no_failed_request(browser, server)

    def test_PagesThatCannotRunShowACardThatSaysWhatToDo(self):
        # (how the page is reached, names that resolve to 127.0.0.1, script
        # run before the page's own, the card's title, what it tells to do)
        cases = [
            ('file', (), None, 'Brimora cannot start from a file', 'run "python3 -m http.server"'),
            ('http://brimora.test:%d/', ('brimora.test',), None, 'Brimora needs a secure address',
             'Open this page with an https:// address'),
            ('plain', (), 'delete Navigator.prototype.serviceWorker;',
             'Brimora cannot start in this window', 'open the page in a normal window'),
        ]
        server = PlainServer(WEB_BUILD)
        self.addCleanup(server.close)
        for how, hosts, script, title, action in cases:
            with self.subTest(how=how, title=title):
                browser = open_browser(ENGINE, init_script=script, loopback_hosts=hosts)
                try:
                    if how == 'file':
                        url = 'file://' + os.path.abspath(os.path.join(WEB_BUILD, 'index.html'))
                    elif how == 'plain':
                        url = server.url
                    else:
                        url = how % server.port
                    browser.navigate(url)
                    browser.wait_for('document.readyState === "complete"', 60)
                    browser.wait_for('document.getElementById("brimora-card-title").textContent'
                                     ' === %s' % json.dumps(title), 60)
                    card = self.card(browser)
                    self.assertIsNotNone(card, 'no card')
                    self.assertEqual(card[0], title)
                    self.assertIn(action, card[1])
                    # Readable, in the middle of the page.
                    self.assertGreaterEqual(card[3], 16)
                    self.assertLess(card[4], 2)
                    # The program was not started.
                    time.sleep(0.5)
                    self.assertFalse(browser.evaluate('typeof Module._main === "function"'))
                    self.assertEqual(self.boxes(browser), [])
                finally:
                    self.report_and_close(browser)

    def test_FullscreenByButtonAndFKeyKeepsTheAspect(self):
        browser = self.open()
        # A browser grants fullscreen only to a page that has the focus, as
        # a visitor's page has (Firefox here: once clicked).
        browser.focus()
        self.wait_for_prompt(browser)
        self.press(browser, 'Return')
        self.wait_for_frames(browser, 1)
        in_fullscreen = ('document.fullscreenElement === '
                         'document.getElementById("canvas").closest(".brimora-window")')
        canvas_box = ('(function() { var r = document.getElementById("canvas")'
                      '.getBoundingClientRect(); return [r.left, r.top, r.width, r.height,'
                      ' innerWidth, innerHeight]; })()')
        browser.click('.brimora-fullscreen')
        browser.wait_for(in_fullscreen, 30)
        left, top, width, height, view_w, view_h = browser.evaluate(canvas_box)
        self.assertAlmostEqual(width / height, 16 / 9, delta=0.01)
        # As large as the screen allows below the title bar, inside it.
        self.assertTrue(abs(width - view_w) < 2 or abs(height - (view_h - 26)) < 2,
                        (left, top, width, height, view_w, view_h))
        self.assertGreaterEqual(left, -0.5)
        self.assertGreaterEqual(top, 21.5)
        self.assertLessEqual(top + height, view_h + 0.5)

        fkey = ('KeyF', 'f', 70)
        browser.press(*fkey)
        browser.wait_for('document.fullscreenElement === null', 30)
        browser.press(*fkey)
        browser.wait_for(in_fullscreen, 30)
        frames = self.frames(browser)
        self.wait_for_frames(browser, frames + 1)
        # The program goes on, and its end leaves fullscreen.
        self.press(browser, 'Space')
        self.assertEqual(self.wait_for_exit(browser), -1)
        browser.wait_for('document.fullscreenElement === null', 30)

    # A tap of the space bar whose press and release both come between two
    # frames (as when frames are slow): the press is kept until the frame
    # loop asks for the key.
    TAP_SPACE = ('["keydown", "keyup"].forEach(function(type) {'
                 ' window.dispatchEvent(new KeyboardEvent(type, {code: "Space", key: " ", bubbles: true}));'
                 '})')

    def test_EscapeAsksForAGestureForSoundAndATapOfSpaceEnds(self):
        browser = self.open()
        self.wait_for_prompt(browser)
        self.press(browser, 'Escape')
        self.wait_for_frames(browser, 1)
        # Escape lets no sound start in a browser: the page asks for a gesture.
        browser.wait_for('window.brimoraAudioStats.state !== "none"', 60)
        self.assertEqual(browser.evaluate('window.brimoraAudioStats.state'), 'suspended')
        self.assertEqual(self.notice(browser, 'brimora-sound-hint'),
                         'Click or press a key for sound.')
        browser.click('#canvas')
        # (the frames may flow a moment before the state says "running")
        browser.wait_for('window.brimoraAudioStats.state === "running" && '
                         'window.brimoraAudioStats.framesPlayed > 0', 60)
        self.assertIsNone(self.notice(browser, 'brimora-sound-hint'))
        frames = self.frames(browser)
        self.wait_for_frames(browser, frames + 1)
        browser.evaluate(self.TAP_SPACE)
        self.assert_ended(browser, -1, 'You pressed the space bar')
        self.assert_no_error_and_no_failed_request(browser, self.server, self.first_request)

    def test_TheFocusedButtonShowsItAndReturnOrSpacePressesIt(self):
        focused = ('[].map.call(document.querySelectorAll(".brimora-box-button.brimora-focus"),'
                   'function(b) { var s = getComputedStyle(b);'
                   ' return [b.textContent, s.outlineStyle, parseFloat(s.outlineWidth) > 0]; })')
        for key in ('Return', 'Space'):
            with self.subTest(key=key):
                browser = open_browser(ENGINE)
                try:
                    browser.navigate(self.server.url)
                    self.wait_for_prompt(browser)
                    self.assertEqual(browser.evaluate(focused), [['Yes', 'solid', True]])
                    self.press(browser, 'Tab')
                    self.assertEqual(browser.evaluate(focused), [['No', 'solid', True]])
                    self.press(browser, key)
                    # No: 1920x1080; and the key did not reach the program
                    # (the space bar would have ended it).
                    self.wait_for_frames(browser, 2)
                    self.assertEqual(self.canvas(browser)[:2], [1920, 1080])
                finally:
                    self.report_and_close(browser)

    def test_RefusedFullscreenSaysSo(self):
        browser = self.open()
        self.wait_for_prompt(browser)
        self.press(browser, 'Return')
        self.wait_for_frames(browser, 1)
        if ENGINE == 'firefox':
            # Firefox refuses fullscreen to a page without the focus, which
            # its window here does not have until it is clicked (see
            # focus()): the visitor's click on the button is refused.
            self.assertFalse(browser.evaluate('document.hasFocus()'))
            browser.click('.brimora-fullscreen')
        else:
            # Chromium refuses it to a script's request outside a gesture
            # (once the answer's key no longer counts as one).
            browser.wait_for('!navigator.userActivation.isActive', 60)
            browser.evaluate('Module.brimoraPage.toggleFullscreen(1)')
        text = browser.wait_for('(function() { var n = document.getElementById('
                                '"brimora-fullscreen-refused"); return n && !n.hidden && '
                                'n.textContent; })()', 30)
        self.assertEqual(text, 'The browser refused fullscreen: click the page, then try again.')
        self.assertIsNone(browser.evaluate('document.fullscreenElement'))

    def test_InstallsAndASecondVisitRunsOfflineAndANewBuildReplacesTheCache(self):
        source_web = os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', '..', 'web')
        with open(os.path.join(WEB_BUILD, 'brimora-sw.js')) as f:
            worker = f.read()
        files = re.search(r"const FILES = \[(.*)\];", worker).group(1)
        files = [name.strip().strip("'") for name in files.split(',')]
        site = tempfile.mkdtemp(prefix='brimora-site-')
        self.addCleanup(shutil.rmtree, site, True)
        for name in files + ['brimora-sw.js', 'brimora-preview.jpg']:
            if name != './':
                os.makedirs(os.path.dirname(os.path.join(site, name)), exist_ok=True)
                shutil.copy(os.path.join(WEB_BUILD, name), os.path.join(site, name))

        def version():
            with open(os.path.join(site, 'brimora-sw.js')) as f:
                return re.search(r"const VERSION = '([0-9a-f]+)';", f.read()).group(1)

        # A host that sends no isolation headers and lets no browser keep its
        # files: only the service worker can isolate and keep the page.
        server = Server(site, isolation=False)
        self.addCleanup(lambda: server.close())
        browser = open_browser(ENGINE)
        self.addCleanup(self.report_and_close, browser)
        browser.navigate(server.url)
        self.wait_for_prompt(browser)
        cache_keys = 'caches.keys().then(function(k) { return JSON.stringify(k); })'
        self.assertEqual(browser.evaluate(cache_keys, await_promise=True),
                         '["brimora-%s"]' % version())
        kept = browser.evaluate(
            'caches.open("brimora-%s").then(function(c) { return c.keys(); }).then(function(r) {'
            ' return r.map(function(x) { return new URL(x.url).pathname.slice(1); }); })'
            % version(), await_promise=True)
        self.assertEqual(sorted(kept), sorted('' if f == './' else f for f in files))

        # Installable: the manifest names the app and its icons, each of the
        # size it declares.
        manifest = browser.evaluate(
            'fetch(document.querySelector("link[rel=manifest]").href).then(function(r) {'
            ' return r.json(); }).then(function(m) { return Promise.all(m.icons.map(function(i) {'
            '  return fetch(i.src).then(function(r) { return r.blob(); }).then(createImageBitmap)'
            '   .then(function(b) { return i.sizes + "=" + b.width + "x" + b.height; }); }))'
            ' .then(function(sizes) { return [m.name, m.short_name, m.display, m.theme_color,'
            '  m.start_url, sizes]; }); })', await_promise=True)
        self.assertEqual(manifest[:5], ['Brimora', 'Brimora', 'fullscreen', '#0b1a1a', './'])
        self.assertEqual(manifest[5], ['192x192=192x192', '512x512=512x512'])
        if ENGINE == 'chromium':
            errors = browser.call('Page.getInstallabilityErrors')['installabilityErrors']
            self.assertEqual(errors, [])

        # The network goes: the second visit runs from the worker's cache,
        # sound and all.
        port = server.port
        server.close()
        browser.navigate('http://127.0.0.1:%d/' % port)
        self.wait_for_prompt(browser)
        self.assertTrue(browser.evaluate('window.crossOriginIsolated'))
        self.press(browser, 'Return')
        self.wait_for_frames(browser, 2)
        browser.wait_for('window.brimoraAudioStats.framesPlayed > 0', 60)
        self.press(browser, 'Space')
        self.assertEqual(self.wait_for_exit(browser), -1)

        # A new build whose worklet and program go only with each other (the
        # worklet's processor renamed in both) and tell which build runs,
        # with its worker written as the build writes it. The host serves its
        # files at once, and the new worker once the visitor's next visit
        # runs from the cache: that visit runs the build it keeps.
        old = version()
        marks = {'brimora.js': '\nwindow.brimoraBuild = "next";\n', 'brimora.audioworklet.js': ''}
        for name, mark in marks.items():
            path = os.path.join(site, name)
            with open(path) as f:
                text = f.read()
            self.assertIn('brimora-voices', text)
            with open(path, 'w') as f:
                f.write(text.replace('brimora-voices', 'brimora-voices-next') + mark)
        worker = os.path.join(site, 'brimora-sw.js')
        shutil.copy(worker, worker + '.old')
        subprocess.run(['cmake', '-DSITE=' + site, '-DFILES=' + ';'.join(files),
                        '-DTEMPLATE=' + os.path.join(source_web, 'brimora-sw.js'),
                        '-DOUTPUT=' + worker, '-P',
                        os.path.join(source_web, 'ServiceWorker.cmake')], check=True)
        new = version()
        self.assertNotEqual(new, old)
        os.replace(worker, worker + '.new')
        os.replace(worker + '.old', worker)
        server = Server(site, isolation=False, port=port)
        browser.navigate(server.url)
        self.wait_for_prompt(browser)
        self.assertIsNone(browser.evaluate('window.brimoraBuild'))
        # The browser finds the new worker (as it looks at every visit) while
        # the page runs: the worker keeps the new files in a cache of its
        # own, takes the page over and drops the old cache.
        os.replace(worker + '.new', worker)
        browser.evaluate('navigator.serviceWorker.getRegistration().then(function(r) {'
                         ' return r.update(); }).then(function() { return true; })',
                         await_promise=True)
        browser.wait_for('%s.then(function(k) { return k === %r; })'
                         % (cache_keys, '["brimora-%s"]' % new), 120, await_promise=True)
        # The page plays on with its own build's worklet, not the new one.
        self.press(browser, 'Return')
        self.wait_for_frames(browser, 1)
        browser.wait_for('window.brimoraAudioStats.framesPlayed > 0', 60)
        self.press(browser, 'Space')
        self.assertEqual(self.wait_for_exit(browser), -1)
        # The visit after runs the new build, sound and all.
        browser.navigate(server.url)
        self.wait_for_prompt(browser)
        self.assertEqual(browser.evaluate('window.brimoraBuild'), 'next')
        self.press(browser, 'Return')
        self.wait_for_frames(browser, 1)
        browser.wait_for('window.brimoraAudioStats.framesPlayed > 0', 60)

    def test_NoWebGL2ShowsTheDeviceErrorBox(self):
        browser = self.open(webgl2=False)
        self.assertFalse(browser.evaluate(
            '!!document.createElement("canvas").getContext("webgl2")'))
        self.wait_for_prompt(browser)
        self.press(browser, 'Return')
        # The device cannot be created: the start-up's own box, then status -1.
        self.wait_for_box(browser, 'Error', 'Failed to create DirectX device and swap chain.', ['OK'])
        self.assertIsNone(browser.evaluate('window.brimoraExitStatus'))
        self.press(browser, 'Return')
        # The card says what stopped it, and what is missing.
        self.assert_ended(browser, -1,
                          'It stopped after the error "Failed to create DirectX device and swap chain."')
        self.assertIn('This browser cannot draw with WebGL 2', self.card(browser)[1])
        self.assert_no_error_and_no_failed_request(browser, self.server, self.first_request)


if __name__ == '__main__':
    result = unittest.main(verbosity=2, exit=False).result
    if not result.wasSuccessful():
        sys.exit(1)
    sys.exit(SKIPPED if result.skipped and result.testsRun <= len(result.skipped) else 0)
