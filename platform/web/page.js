// The page side of the web backend (added to brimora.js with --pre-js): the
// windows (a frame with the title, a fullscreen and a close button, and the
// canvas), the message boxes, and the end of the program (its exit status on
// the page and in window.brimoraExitStatus). It uses the page's elements
// where they exist (#canvas, #brimora-boxes, #brimora-status) and creates
// them otherwise.
if (typeof document !== 'undefined' && typeof window !== 'undefined') (function() {
  var page = {};
  var windows = [];  // by number - 1: {frame, canvas, title}
  var boxes = [];    // open boxes, newest last
  var ended = false;

  function element(tag, className, text) {
    var e = document.createElement(tag);
    if (className) e.className = className;
    if (text !== undefined) e.textContent = text;
    return e;
  }

  function area(id, className) {
    var e = document.getElementById(id);
    if (!e) {
      e = element('div', className);
      e.id = id;
      document.body.appendChild(e);
    }
    return e;
  }

  // Fullscreen shows a window's frame on the whole screen (its canvas as
  // large as its aspect allows, see index.html); again, or Escape, ends it.
  function fullscreenElement() {
    return document.fullscreenElement || document.webkitFullscreenElement || null;
  }
  function leaveFullscreen() {
    if (fullscreenElement()) (document.exitFullscreen || document.webkitExitFullscreen).call(document);
  }
  page.toggleFullscreen = function(number) {
    var w = windows[number - 1];
    if (!w) return;
    if (fullscreenElement()) {
      leaveFullscreen();
    } else {
      var request = w.frame.requestFullscreen || w.frame.webkitRequestFullscreen;
      var result = request && request.call(w.frame);
      if (result && result.catch) result.catch(function(e) { console.warn('Fullscreen: ' + e); });
    }
    w.canvas.focus({preventScroll: true});
  };

  // The window the F key makes fullscreen: the newest one shown.
  function shownWindow() {
    for (var i = windows.length; i > 0; --i) {
      if (!windows[i - 1].frame.hidden) return i;
    }
    return 0;
  }

  // A window: its frame holds a title bar and the canvas. The first one
  // takes the page's #canvas if there is one.
  page.createWindow = function(title, width, height) {
    var number = windows.length + 1;
    var canvas = number === 1 ? document.getElementById('canvas') : null;
    if (!canvas) {
      canvas = element('canvas');
      canvas.id = number === 1 ? 'canvas' : 'brimora-canvas-' + number;
    }
    var frame = element('div', 'brimora-window');
    frame.hidden = true;
    var bar = element('div', 'brimora-titlebar');
    var caption = element('span', 'brimora-title', title);
    var close = element('button', 'brimora-close', '\u00d7');
    close.title = 'Close';
    close.setAttribute('aria-label', 'Close');
    close.addEventListener('click', function() { Module['_BrimoraWebPostClose'](number); });
    var full = element('button', 'brimora-fullscreen', '\u2922');
    full.title = 'Fullscreen (F)';
    full.setAttribute('aria-label', 'Fullscreen');
    full.addEventListener('click', function() { page.toggleFullscreen(number); });
    bar.appendChild(caption);
    bar.appendChild(full);
    bar.appendChild(close);
    var parent = canvas.parentNode || area('brimora-screen', 'brimora-screen');
    parent.insertBefore(frame, canvas.parentNode ? canvas : null);
    frame.appendChild(bar);
    frame.appendChild(canvas);
    canvas.width = width;
    canvas.height = height;
    // The drawing buffer keeps the client size; CSS scales it to the page,
    // keeping its aspect, below the title bar and above the status line
    // (--brimora-reserved, less in fullscreen).
    canvas.hidden = false;
    canvas.style.aspectRatio = width + ' / ' + height;
    canvas.style.width = 'min(100vw, calc((100vh - var(--brimora-reserved, 60px)) * ' +
        (width / height) + '))';
    canvas.style.height = 'auto';
    canvas.tabIndex = 0;
    windows.push({frame: frame, canvas: canvas});
    return number;
  };

  page.selectorOf = function(number) {
    return '#' + windows[number - 1].canvas.id;
  };

  page.showWindow = function(number, visible) {
    var w = windows[number - 1];
    if (!w) return;
    w.frame.hidden = !visible;
    if (visible) w.canvas.focus({preventScroll: true});
  };

  // A box: caption, text, buttons (ids in order; the first answers Return,
  // `escape` answers Escape). The answer is stored at `answer` (a 32-bit
  // slot in the program's memory) and the waiting thread woken.
  var labels = {1: 'OK', 2: 'Cancel', 3: 'Abort', 4: 'Retry', 5: 'Ignore', 6: 'Yes', 7: 'No'};
  page.showBox = function(caption, text, ids, escape, answer) {
    var box = element('div', 'brimora-box');
    box.setAttribute('role', 'dialog');
    box.appendChild(element('div', 'brimora-box-caption', caption));
    box.appendChild(element('div', 'brimora-box-text', text));
    var row = element('div', 'brimora-box-buttons');
    var record = {box: box, ids: ids, escape: escape, answer: answer};
    ids.forEach(function(id) {
      var button = element('button', 'brimora-box-button', labels[id] || String(id));
      button.dataset.id = id;
      button.addEventListener('click', function() { page.answerBox(record, id); });
      row.appendChild(button);
    });
    box.appendChild(row);
    area('brimora-boxes', 'brimora-boxes').appendChild(box);
    boxes.push(record);
    row.firstChild.focus({preventScroll: true});
  };

  page.answerBox = function(record, id) {
    var at = boxes.indexOf(record);
    if (at < 0) return;
    boxes.splice(at, 1);
    record.box.remove();
    Atomics.store(HEAP32, record.answer >> 2, id);
    Atomics.notify(HEAP32, record.answer >> 2);
  };

  // While a box is open it takes Return and Escape (and keeps every key from
  // the program, as a box's own window would).
  window.addEventListener('keydown', function(event) {
    if (!boxes.length) return;
    var record = boxes[boxes.length - 1];
    if (event.code === 'Enter' || event.code === 'NumpadEnter') {
      page.answerBox(record, record.ids[0]);
    } else if (event.code === 'Escape' && record.escape >= 0) {
      page.answerBox(record, record.escape);
    } else if (event.code === 'Tab' || event.code === 'Space') {
      return;  // moving between and pressing the buttons stay the browser's
    }
    event.preventDefault();
    event.stopImmediatePropagation();
  }, true);
  window.addEventListener('keyup', function(event) {
    if (boxes.length || fullscreenKey(event)) event.stopImmediatePropagation();
  }, true);

  // F toggles fullscreen: a control of the page, so the program does not
  // see the key.
  function fullscreenKey(event) {
    return event.code === 'KeyF' && !event.ctrlKey && !event.altKey && !event.metaKey &&
        !ended && shownWindow() > 0;
  }
  window.addEventListener('keydown', function(event) {
    if (boxes.length || !fullscreenKey(event)) return;
    if (!event.repeat) page.toggleFullscreen(shownWindow());
    event.preventDefault();
    event.stopImmediatePropagation();
  }, true);

  function end(text) {
    if (ended) return;
    ended = true;
    // Boxes do not outlive the program.
    boxes.splice(0).forEach(function(record) { record.box.remove(); });
    // A notice of the page (no WebGL 2) stays beside the end.
    area('brimora-status', 'brimora-status').textContent =
        Module['brimoraNotice'] ? text + ' ' + Module['brimoraNotice'] : text;
    leaveFullscreen();
    document.documentElement.classList.add('brimora-ended');
  }

  var onExit = Module['onExit'];
  Module['onExit'] = function(status) {
    window.brimoraExitStatus = status;
    end('The program ended with exit status ' + status + '.');
    if (onExit) onExit(status);
  };
  var onAbort = Module['onAbort'];
  Module['onAbort'] = function(what) {
    end('The program stopped abnormally: ' + what);
    if (onAbort) onAbort(what);
  };
  if (typeof SharedArrayBuffer === 'undefined' || !self.crossOriginIsolated) {
    // Threads need a cross-origin isolated page (see the README).
    end('This page must be served with the headers Cross-Origin-Opener-Policy: same-origin ' +
        'and Cross-Origin-Embedder-Policy: require-corp.');
  }
  Module['brimoraPage'] = page;
})();
