#!/usr/bin/env bash
# Serves the browser build (build/web, made by `cmake --build --preset web`)
# on http://127.0.0.1:PORT/ (default 8080) with the cross-origin isolation
# headers (Cross-Origin-Opener-Policy: same-origin,
# Cross-Origin-Embedder-Policy: require-corp), so the page starts at once
# without its service worker (any static server works too, see the README).
# Only this machine can reach it.
set -euo pipefail
cd "$(dirname "$0")/.."
port="${1:-8080}"
if [ ! -f build/web/index.html ] || [ ! -f build/web/brimora.js ]; then
  echo "build/web has no page yet: run 'cmake --preset web && cmake --build --preset web' first" >&2
  exit 1
fi
exec /usr/bin/python3 tests/web/serve_web.py build/web "$port"
