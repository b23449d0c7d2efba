#!/usr/bin/env python3
"""Benchmark of the browser build beside the native Linux build (not a test).

  /usr/bin/python3 bench/web_bench.py [--seconds S] [--web build/web] [--native build/release]
                                      [--size 1280x720] [--web-only]

For each resolution (Return = 1280x720, Escape = 1920x1080; --size picks
one) it runs the page in headless Chromium (software WebGL2, SwiftShader)
and the native program under a private Xvfb on lavapipe (not with
--web-only), and reports
  - the time from the prompt's answer to the first drawn frame,
  - the frames per second over S seconds of running (default 15),
  - in the browser, how often the audio ran dry (underruns) during those S
    seconds and since the start, with the silence they put in where the page
    tells it (window.brimoraAudioStats),
and the size of brimora.wasm (the tune inside) against its limit of 1 MiB.
Both run on the same machine, one after the other.
"""
import argparse
import os
import re
import sys
import tempfile
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(ROOT, 'tests', 'web'))
sys.path.insert(0, os.path.join(ROOT, 'tests', 'e2e'))
sys.path.insert(0, os.path.join(ROOT, 'tests', 'support'))

KEYS = {'Return': ('Enter', 'Enter', 13), 'Escape': ('Escape', 'Escape', 27)}
SIZES = {'Return': '1280x720', 'Escape': '1920x1080'}
# The most brimora.wasm may weigh, the carried tune included.
WASM_LIMIT_BYTES = 1 << 20


# Underruns so far and the frames of silence they put in (None where the
# page does not tell).
AUDIO = ('window.brimoraAudioStats ? [brimoraAudioStats.underruns, brimoraAudioStats.silentFrames]'
         ' : [Module._BrimoraWebAudioUnderruns(), null]')


def web_run(url, key, seconds):
    from chromium import Browser
    browser = Browser()
    try:
        browser.navigate(url)
        browser.wait_for('document.querySelectorAll(".brimora-box").length > 0', 120)
        browser.press(*KEYS[key])
        browser.wait_for('Module._BrimoraWebFramesPresented() >= 1', 120)
        first = browser.evaluate('Module._BrimoraWebFirstFramePresentedMs()')
        frames0 = browser.evaluate('Module._BrimoraWebFramesPresented()')
        audio0 = browser.evaluate(AUDIO)
        start = time.monotonic()
        time.sleep(seconds)
        frames1 = browser.evaluate('Module._BrimoraWebFramesPresented()')
        audio1 = browser.evaluate(AUDIO)
        elapsed = time.monotonic() - start
        return first, (frames1 - frames0) / elapsed, audio0, audio1
    finally:
        browser.close()


def audio_text(audio0, audio1, seconds):
    text = 'audio ran dry %d times in %g s' % (audio1[0] - audio0[0], seconds)
    if audio1[1] is not None:
        text += ' (%d frames of silence)' % (audio1[1] - audio0[1])
    return text + ', %d since the start' % audio1[0]


def native_run(brimora, key, seconds):
    import e2e_test
    import x11_windows
    with tempfile.TemporaryDirectory() as work:
        args = argparse.Namespace(brimora=brimora)
        run = e2e_test.Run(args, work)
        try:
            run.answer_prompt(key)
            window = run.main_window()
            time.sleep(seconds)
            x11_windows.press(run.env, window, 'space')
            run.wait_exit(60)
            text, figures = run.stats()
            fps = re.search(r'frames_per_second=([0-9.]+)', text)
            return figures.get('first_frame_presented_ms'), float(fps.group(1)) if fps else 0.0
        finally:
            run.close()


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument('--seconds', type=float, default=15.0)
    parser.add_argument('--web', default=os.path.join(ROOT, 'build', 'web'))
    parser.add_argument('--native', default=os.path.join(ROOT, 'build', 'release'))
    parser.add_argument('--size', choices=sorted(SIZES.values()),
                        help='only this resolution (default: both)')
    parser.add_argument('--web-only', action='store_true', help='not the native program')
    args = parser.parse_args()

    wasm = os.path.join(args.web, 'brimora.wasm')
    wasm_size = os.path.getsize(wasm)
    print('brimora.wasm: %d bytes (%.3f MiB, limit %.0f MiB: %s); brimora.js %d bytes, '
          'brimora.worker.js %d bytes'
          % (wasm_size, wasm_size / 1048576.0, WASM_LIMIT_BYTES / 1048576.0,
             'within' if wasm_size <= WASM_LIMIT_BYTES else 'over',
             os.path.getsize(os.path.join(args.web, 'brimora.js')),
             os.path.getsize(os.path.join(args.web, 'brimora.worker.js'))))

    import serve_web
    import threading
    server = serve_web.make_server(args.web, 0)
    threading.Thread(target=server.serve_forever, daemon=True).start()
    url = 'http://127.0.0.1:%d/' % server.server_address[1]
    print('%-10s %-28s %22s %18s' % ('size', 'run', 'answer->first frame', 'frames/s'))
    try:
        for key in ('Return', 'Escape'):
            if args.size and SIZES[key] != args.size:
                continue
            first, fps, audio0, audio1 = web_run(url, key, args.seconds)
            print('%-10s %-28s %19d ms %18.2f   (%s)'
                  % (SIZES[key], 'headless Chromium, WebGL2', first, fps,
                     audio_text(audio0, audio1, args.seconds)), flush=True)
            brimora = os.path.join(args.native, 'brimora')
            if not args.web_only and os.path.exists(brimora):
                first, fps = native_run(brimora, key, args.seconds)
                print('%-10s %-28s %19s ms %18.2f' % (SIZES[key], 'native, Vulkan on lavapipe',
                                                     first, fps), flush=True)
    finally:
        server.shutdown()
    return 0


if __name__ == '__main__':
    sys.exit(main())
