"""Serves a directory on 127.0.0.1 with the headers the Brimora page needs.

The program's threads use SharedArrayBuffer, which a browser grants only to a
cross-origin isolated page: every response carries
  Cross-Origin-Opener-Policy: same-origin
  Cross-Origin-Embedder-Policy: require-corp
and .wasm is served as application/wasm. Used by scripts/serve-web.sh and by
the browser tests (port 0 = any free port; the address is printed once the
server listens). The tests may also serve a host without these headers whose
files no browser may keep (isolation=False: only the page's service worker
can make the page isolated or run it without the network), and read which
paths were asked for with which status (server.requests).
"""
import argparse
import functools
import http.server
import sys

HEADERS = {
    'Cross-Origin-Opener-Policy': 'same-origin',
    'Cross-Origin-Embedder-Policy': 'require-corp',
    'Cross-Origin-Resource-Policy': 'same-origin',
    'Cache-Control': 'no-cache',
}


# A host without isolation headers whose files no browser keeps.
PLAIN_HEADERS = {'Cache-Control': 'no-store'}


class Handler(http.server.SimpleHTTPRequestHandler):
    extensions_map = {
        **http.server.SimpleHTTPRequestHandler.extensions_map,
        '.wasm': 'application/wasm',
        '.js': 'text/javascript',
        '.html': 'text/html; charset=utf-8',
    }

    def end_headers(self):
        for name, value in (HEADERS if self.server.isolation else PLAIN_HEADERS).items():
            self.send_header(name, value)
        super().end_headers()

    def log_request(self, code='-', size='-'):
        self.server.requests.append((self.path, int(code) if str(code).isdigit() else code))
        super().log_request(code, size)

    def log_message(self, format, *args):
        if self.server.verbose:
            super().log_message(format, *args)


def make_server(directory, port, verbose=False, isolation=True):
    handler = functools.partial(Handler, directory=directory)
    server = http.server.ThreadingHTTPServer(('127.0.0.1', port), handler)
    server.daemon_threads = True
    server.verbose = verbose
    server.isolation = isolation
    server.requests = []
    return server


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument('directory')
    parser.add_argument('port', nargs='?', type=int, default=8080)
    args = parser.parse_args()
    server = make_server(args.directory, args.port, verbose=True)
    print('Brimora is served at http://127.0.0.1:%d/ (Ctrl+C stops)' % server.server_address[1],
          flush=True)
    try:
        server.serve_forever()
    except KeyboardInterrupt:
        pass
    return 0


if __name__ == '__main__':
    sys.exit(main())
