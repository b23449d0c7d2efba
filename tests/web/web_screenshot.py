"""The README's picture of the page: the program in headless Chromium, five
seconds into the demo (clock fixed by the test hook), as a JPEG.

  /usr/bin/python3 tests/web/web_screenshot.py build/web docs/images/web.jpg
"""
import base64
import os
import sys
import threading

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from chromium import Browser  # noqa: E402
import serve_web  # noqa: E402


def main():
    web, out = sys.argv[1], sys.argv[2]
    server = serve_web.make_server(web, 0)
    threading.Thread(target=server.serve_forever, daemon=True).start()
    browser = Browser(['--window-size=1280,800'])
    try:
        browser.navigate('http://127.0.0.1:%d/' % server.server_address[1])
        browser.wait_for('document.querySelectorAll(".brimora-box").length > 0', 60)
        browser.evaluate('Module._BrimoraWebSetClockForTest(100000)')
        browser.press('Enter', 'Enter', 13)
        browser.wait_for('Module._BrimoraWebFramesPresented() >= 1', 120)
        shown = browser.evaluate('Module._BrimoraWebFramesPresented()')
        browser.evaluate('Module._BrimoraWebSetClockForTest(105000)')
        browser.wait_for('Module._BrimoraWebFramesPresented() >= %d' % (shown + 3), 120)
        data = browser.call('Page.captureScreenshot', format='jpeg', quality=80)['data']
        with open(out, 'wb') as f:
            f.write(base64.b64decode(data))
    finally:
        browser.close()
        server.shutdown()
    return 0


if __name__ == '__main__':
    sys.exit(main())
