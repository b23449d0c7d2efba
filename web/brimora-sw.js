// The page's service worker (brimora-sw.js; the build writes the version and
// the list of files in the first two lines).
//  - It adds the cross-origin isolation headers to every response of the
//    page's origin, so that the program's threads run on a host that cannot
//    send them (the page reloads once when the worker first becomes active).
//  - It keeps the page's files in a cache named after the build's version
//    (a hash of their contents): filled when the worker installs, answered
//    from first, so that a later visit runs with the network off. A new
//    build is a new worker, which fills a new cache and, once active, drops
//    the caches of older builds.
const VERSION = '@BRIMORA_SITE_VERSION@';
const FILES = [@BRIMORA_SITE_FILES@];
const CACHE = 'brimora-' + VERSION;

self.addEventListener('install', (event) => {
  event.waitUntil(caches.open(CACHE)
      .then((cache) => cache.addAll(FILES.map((file) => new Request(file, {cache: 'reload'}))))
      .then(() => self.skipWaiting()));
});

self.addEventListener('activate', (event) => {
  event.waitUntil(caches.keys()
      .then((names) => Promise.all(names.filter((name) => name.startsWith('brimora-') &&
                                                          name !== CACHE)
                                        .map((name) => caches.delete(name))))
      .then(() => self.clients.claim()));
});

// The response as it came, with the isolation headers.
function isolated(response) {
  if (response.status === 0) return response;  // opaque: nothing to add to
  const headers = new Headers(response.headers);
  headers.set('Cross-Origin-Opener-Policy', 'same-origin');
  headers.set('Cross-Origin-Embedder-Policy', 'require-corp');
  headers.set('Cross-Origin-Resource-Policy', 'same-origin');
  return new Response(response.body, {status: response.status, statusText: response.statusText,
                                      headers: headers});
}

self.addEventListener('fetch', (event) => {
  const request = event.request;
  if (request.method !== 'GET' || new URL(request.url).origin !== self.location.origin) return;
  event.respondWith(caches.open(CACHE)
      .then((cache) => cache.match(request, {ignoreSearch: true}))
      .then((kept) => kept || fetch(request))
      .then(isolated)
      .catch(() => Response.error()));
});
