#!/usr/bin/env python3
"""Benchmark of the browser build beside the native Linux build (not a test).

  /usr/bin/python3 bench/web_bench.py [--seconds S] [--web build/web] [--native build/release]
                                      [--size 1280x720] [--web-only] [--churn]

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
With --churn the browser's window changes while the seconds are measured:
every half second it enters or leaves fullscreen (the page's own button,
pressed as a visitor does, and Escape's way out, document.exitFullscreen) or
takes another size, so the underruns count what leaving fullscreen and
resizing cost the sound.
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


# Window sizes the churn goes through, besides fullscreen.
CHURN_SIZES = ((1280, 720), (800, 600), (1600, 900), (412, 915))


def churn(browser, seconds):
    """Changes the window every half second for the given seconds, and says
    how many times it entered fullscreen, left it and resized, and how many
    different layouts (width, height, fullscreen or not) the page saw."""
    window = browser.call('Browser.getWindowForTarget')['windowId']
    counts = {'fullscreen': 0, 'left': 0, 'resized': 0}
    seen = set()
    deadline = time.monotonic() + seconds
    step = 0
    while time.monotonic() < deadline:
        if step % 4 == 0:
            browser.click('.brimora-fullscreen')
            counts['fullscreen'] += 1
        elif step % 4 == 1:
            browser.evaluate('document.fullscreenElement && document.exitFullscreen()')
            counts['left'] += 1
        else:
            width, height = CHURN_SIZES[(step // 2) % len(CHURN_SIZES)]
            browser.call('Browser.setWindowBounds', windowId=window,
                         bounds={'windowState': 'normal', 'width': width, 'height': height})
            counts['resized'] += 1
        step += 1
        time.sleep(max(0.0, min(0.5, deadline - time.monotonic())))
        seen.add(tuple(browser.evaluate('[innerWidth, innerHeight, !!document.fullscreenElement]')))
    counts['layouts'] = len(seen)
    return counts


def web_run(url, key, seconds, churning=False):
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
        counts = churn(browser, seconds) if churning else None
        time.sleep(max(0.0, seconds - (time.monotonic() - start)))
        frames1 = browser.evaluate('Module._BrimoraWebFramesPresented()')
        audio1 = browser.evaluate(AUDIO)
        elapsed = time.monotonic() - start
        return first, (frames1 - frames0) / elapsed, audio0, audio1, counts
    finally:
        browser.close()


def audio_text(audio0, audio1, seconds, counts=None):
    text = 'audio ran dry %d times in %g s' % (audio1[0] - audio0[0], seconds)
    if audio1[1] is not None:
        text += ' (%d frames of silence)' % (audio1[1] - audio0[1])
    if counts:
        text += ' while the window went fullscreen %(fullscreen)d times, left it %(left)d ' \
                'times and took another size %(resized)d times; %(layouts)d layouts seen' % counts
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
    parser.add_argument('--churn', action='store_true',
                        help='enter and leave fullscreen and resize the browser\'s window '
                             'while measuring')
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
            first, fps, audio0, audio1, counts = web_run(url, key, args.seconds, args.churn)
            print('%-10s %-28s %19d ms %18.2f   (%s)'
                  % (SIZES[key], 'headless Chromium, WebGL2', first, fps,
                     audio_text(audio0, audio1, args.seconds, counts)), flush=True)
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
