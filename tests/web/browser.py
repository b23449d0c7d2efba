"""The browser a web test drives, whatever its engine.

Each engine has a module of its own whose Browser class implements the same
small interface (chromium: headless Chromium over the DevTools protocol;
firefox: Firefox on a private virtual display over WebDriver BiDi):

  Browser(webgl2=True, init_script=None)  a fresh browser with one page;
                       webgl2=False turns WebGL2 off the engine's own way,
                       init_script runs in every document before its scripts
  navigate(url)        opens url in the page
  evaluate(expr)       the value of a JavaScript expression (JSON-like)
  wait_for(expr)       waits until the expression is true
  press(code, key, key_code)  a key press and release, as KeyboardEvent's
                       code, key and keyCode describe it
  click(selector)      a left click in the middle of an element
  screenshot(path)     the page as a PNG
  console_lines()      what the page wrote to its console, and its errors
  close()              ends the browser and every process it started

open_browser(engine, ...) makes one by the engine's name.
"""
import importlib
import json
import time

ENGINES = ('chromium', 'firefox')


class BrowserBase:
    """What the engines share: waiting and clicking built on evaluate()."""

    def wait_for(self, expression, timeout=120, interval=0.1):
        deadline = time.time() + timeout
        while True:
            value = self.evaluate(expression)
            if value:
                return value
            if time.time() > deadline:
                raise TimeoutError('waited %gs for %s' % (timeout, expression))
            time.sleep(interval)

    def click(self, selector):
        x, y = self.evaluate('(function(){var r=document.querySelector(%s).getBoundingClientRect();'
                             'return [r.x + r.width / 2, r.y + r.height / 2];})()'
                             % json.dumps(selector))
        self.click_at(x, y)

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()


def open_browser(engine, **options):
    if engine not in ENGINES:
        raise ValueError('unknown browser engine %r (known: %s)' % (engine, ', '.join(ENGINES)))
    return importlib.import_module(engine).Browser(**options)
