// The page side of the web backend (added to brimora.js with --pre-js): the
// windows (a frame with the title, a fullscreen and a close button, and the
// canvas), the message boxes, the notices of the status bar (sound held back
// by the browser, fullscreen refused), and the end of the program: its
// windows go, and the page's card says how it ended (window.brimoraExitStatus
// holds the status) with a button that runs the demo again. It uses the
// page's elements where they exist (#canvas, #brimora-boxes, #brimora-status,
// #brimora-card) and creates what it needs otherwise.
if (typeof document !== 'undefined' && typeof window !== 'undefined') (function() {
  var page = {};
  var windows = [];  // by number - 1: {frame, canvas}
  var boxes = [];    // open boxes, newest last
  var ended = false;
  var spacePressed = false;  // the space bar went down while the program ran
  var lastError = null;      // the text of the last error box answered
  var gestureListeners = [];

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

  function hideCard() {
    var card = document.getElementById('brimora-card');
    if (card) card.hidden = true;
  }

  // Gestures: the keys and clicks after which a browser lets sound start.
  // Listened to before any other listener of the page can stop them.
  page.onGesture = function(listener) { gestureListeners.push(listener); };
  ['keydown', 'mousedown', 'pointerdown', 'pointerup', 'touchend'].forEach(function(kind) {
    window.addEventListener(kind, function(event) {
      gestureListeners.slice().forEach(function(listener) { listener(event); });
    }, true);
  });

  // A notice in the status bar: shown until hidden, or for `seconds`.
  var noticeTimers = {};
  page.notice = function(id, text, seconds) {
    var bar = area('brimora-status', 'brimora-status');
    var notice = document.getElementById(id);
    if (!notice) {
      notice = element('span', 'brimora-notice');
      notice.id = id;
      notice.setAttribute('role', 'status');
      bar.appendChild(notice);
    }
    clearTimeout(noticeTimers[id]);
    if (text === null) {
      notice.hidden = true;
      return;
    }
    notice.textContent = text;
    notice.hidden = false;
    if (seconds) noticeTimers[id] = setTimeout(function() { notice.hidden = true; }, seconds * 1000);
  };

  // The browser holds the sound back until a gesture (an answer by Escape
  // is none): the status bar asks for one while that lasts.
  page.soundHint = function(show) {
    page.notice('brimora-sound-hint', show && !ended ? 'Click or press a key for sound.' : null);
  };

  // Fullscreen shows a window's frame on the whole screen (its canvas as
  // large as its aspect allows, see index.html); again, or Escape, ends it.
  function fullscreenElement() {
    return document.fullscreenElement || document.webkitFullscreenElement || null;
  }
  function leaveFullscreen() {
    if (fullscreenElement()) {
      var result = (document.exitFullscreen || document.webkitExitFullscreen).call(document);
      if (result && result.catch) result.catch(function() {});
    }
  }
  function refused() {
    page.notice('brimora-fullscreen-refused',
                'The browser refused fullscreen: click the page, then try again.', 8);
  }
  page.toggleFullscreen = function(number) {
    var w = windows[number - 1];
    if (!w || ended) return;
    if (fullscreenElement()) {
      leaveFullscreen();
    } else {
      page.notice('brimora-fullscreen-refused', null);
      var request = w.frame.requestFullscreen || w.frame.webkitRequestFullscreen;
      var result = request ? request.call(w.frame) : null;
      if (!request) refused();
      else if (result && result.catch) result.catch(refused);
    }
    w.canvas.focus({preventScroll: true});
  };
  // (browsers without the promise report a refusal by this event)
  document.addEventListener('fullscreenerror', refused);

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
    hideCard();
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
    close.addEventListener('click', function() {
      if (!ended) Module['_BrimoraWebPostClose'](number);
    });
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
    if (!w || ended) return;
    w.frame.hidden = !visible;
    if (visible) w.canvas.focus({preventScroll: true});
  };

  // A box: caption, text, buttons (ids in order; the first has the focus
  // when the box opens, `escape` answers Escape). The answer is stored at `answer` (a 32-bit slot in the
  // program's memory) and the waiting thread woken.
  var labels = {1: 'OK', 2: 'Cancel', 3: 'Abort', 4: 'Retry', 5: 'Ignore', 6: 'Yes', 7: 'No'};
  page.showBox = function(caption, text, ids, escape, answer) {
    hideCard();
    var box = element('div', 'brimora-box');
    box.setAttribute('role', 'dialog');
    box.appendChild(element('div', 'brimora-box-caption', caption));
    box.appendChild(element('div', 'brimora-box-text', text));
    var row = element('div', 'brimora-box-buttons');
    var record = {box: box, ids: ids, escape: escape, answer: answer, caption: caption,
                  text: text, buttons: [], focused: 0};
    ids.forEach(function(id) {
      var button = element('button', 'brimora-box-button', labels[id] || String(id));
      button.dataset.id = id;
      button.addEventListener('click', function() { page.answerBox(record, id); });
      button.addEventListener('focus', function() {
        focusButton(record, record.buttons.indexOf(button));
      });
      row.appendChild(button);
      record.buttons.push(button);
    });
    box.appendChild(row);
    area('brimora-boxes', 'brimora-boxes').appendChild(box);
    boxes.push(record);
    focusButton(record, 0);
  };

  // The box's focused button: the browser's focus where the page has it, and
  // the class brimora-focus that draws its ring (and that Return and Space
  // go by) whether or not the browser window has the focus.
  function focusButton(record, index) {
    if (index < 0) return;
    record.focused = index;
    record.buttons.forEach(function(b, i) { b.classList.toggle('brimora-focus', i === index); });
    if (document.activeElement !== record.buttons[index]) {
      record.buttons[index].focus({preventScroll: true});
    }
  }

  page.answerBox = function(record, id) {
    var at = boxes.indexOf(record);
    if (at < 0) return;
    boxes.splice(at, 1);
    record.box.remove();
    // A box with only OK that the program shows before it ends is its reason.
    if (record.ids.length === 1) lastError = record.text;
    Atomics.store(HEAP32, record.answer >> 2, id);
    Atomics.notify(HEAP32, record.answer >> 2);
    if (boxes.length) {
      var newest = boxes[boxes.length - 1];
      focusButton(newest, newest.focused);
    }
  };

  // While a box is open it takes the keys (and keeps every key from the
  // program, as a box's own window would): Return and Space press the
  // focused button (the first one when the box opens), Escape the
  // cancelling one; Tab, Shift+Tab and the arrow keys move the focus
  // among the box's buttons. The release of a key the box took is the box's
  // too.
  var taken = {};  // codes of keys down that a box took
  window.addEventListener('keydown', function(event) {
    if (!boxes.length) {
      if (event.code === 'Space' && !ended && windows.length) spacePressed = true;
      return;
    }
    var record = boxes[boxes.length - 1];
    var focused = record.focused;
    var step = 0;
    if (event.code === 'Enter' || event.code === 'NumpadEnter') {
      page.answerBox(record, record.ids[focused]);
    } else if (event.code === 'Space') {
      if (!event.repeat) page.answerBox(record, record.ids[focused]);
    } else if (event.code === 'Escape') {
      if (record.escape >= 0) page.answerBox(record, record.escape);
    } else if (event.code === 'Tab') {
      step = event.shiftKey ? -1 : 1;
    } else if (event.code === 'ArrowRight' || event.code === 'ArrowDown') {
      step = 1;
    } else if (event.code === 'ArrowLeft' || event.code === 'ArrowUp') {
      step = -1;
    }
    if (step) {
      var n = record.buttons.length;
      focusButton(record, (focused + step + n) % n);
    }
    taken[event.code] = true;
    event.preventDefault();
    event.stopImmediatePropagation();
  }, true);
  window.addEventListener('keyup', function(event) {
    if (boxes.length || taken[event.code] || fullscreenKey(event)) {
      delete taken[event.code];
      event.preventDefault();
      event.stopImmediatePropagation();
    }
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

  // The end: the windows and boxes go, and the card says how the program
  // ended, with a button that runs it again (the page comes back from the
  // service worker's copy, or the browser's).
  function end(title, text) {
    if (ended) return;
    ended = true;
    boxes.splice(0).forEach(function(record) { record.box.remove(); });
    leaveFullscreen();
    windows.forEach(function(w) { w.frame.hidden = true; });
    page.soundHint(false);
    page.notice('brimora-fullscreen-refused', null);
    var notice = Module['brimoraNotice'];
    var state = document.getElementById('brimora-state');
    if (state) state.textContent = text;
    document.documentElement.classList.add('brimora-ended');
    var again = {label: 'Run the demo again', onclick: function() { location.reload(); }};
    if (typeof brimoraCard === 'function') {
      brimoraCard(title, notice ? text + ' ' + notice : text, again);
    }
  }

  function howItEnded(status) {
    var what = ' (exit status ' + status + ').';
    if (status === 0) return 'You closed its window' + what;
    if (status === -1 && spacePressed) return 'You pressed the space bar' + what;
    if (status === -1 && lastError !== null) return 'It stopped after the error "' + lastError + '"' + what;
    return 'It ended with exit status ' + status + '.';
  }

  var onExit = Module['onExit'];
  Module['onExit'] = function(status) {
    window.brimoraExitStatus = status;
    end('The demo has ended', howItEnded(status));
    if (onExit) onExit(status);
  };
  var onAbort = Module['onAbort'];
  Module['onAbort'] = function(what) {
    end('The demo stopped unexpectedly',
        'Something went wrong inside it (' + what + '). Running it again may help.');
    if (onAbort) onAbort(what);
  };
  if (typeof SharedArrayBuffer === 'undefined' || !self.crossOriginIsolated) {
    // Threads need a cross-origin isolated page (see the README).
    ended = true;
    if (typeof brimoraCard === 'function') {
      brimoraCard('Brimora cannot start here',
                  'This server sends the page without the isolation it needs: serve it with ' +
                  'the headers Cross-Origin-Opener-Policy: same-origin and ' +
                  'Cross-Origin-Embedder-Policy: require-corp, or over https.');
    }
  }
  Module['brimoraPage'] = page;
})();
