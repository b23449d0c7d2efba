// The page's side of XAudio2 in the browser (added to brimora.js with
// --pre-js): the mastering voice's AudioContext and its worklet node, which
// plays the voices' rings straight from the program's memory
// (worklet_xaudio2.h, worklet_processor.js). Called on the main thread, once
// per engine; the audio itself never passes through this thread.
//
// window.brimoraAudioStats is a live view of the worklets' totals:
// {quanta, framesPlayed, underruns, silentFrames, state} (state: the
// AudioContext's, 'none' before the first one opens).
if (typeof document !== 'undefined' && typeof window !== 'undefined') (function() {
  var contexts = {};  // by id
  var nextId = 1;
  var statsAddress = 0;
  var latest = null;

  // The worklet's code is fetched while the page loads, with the program,
  // and handed to the worklet from memory when the sound starts. A page
  // that a newer build's service worker takes over while it runs (its
  // first visit after an update: the worker installs beside it and drops
  // the old files) thus still plays with the worklet of its own build, not
  // the next one's. Where that fetch failed, the file is asked for then.
  var workletCode = null;
  Module['preRun'] = [].concat(Module['preRun'] || [], [function() {
    var file = locateFile('brimora.audioworklet.js');
    workletCode = fetch(file).then(function(response) {
      if (!response.ok) throw new Error('HTTP ' + response.status);
      return response.text();
    }).then(function(text) {
      return URL.createObjectURL(new Blob([text], {type: 'text/javascript'}));
    }).catch(function() { return file; });
  }]);

  // Browsers start an AudioContext made outside a user gesture suspended
  // (an answer by Escape is none): until it runs, the page asks for a click
  // or a key (page.js's sound hint), and every gesture tries to resume it.
  function startWhenAllowed(context) {
    var page = Module['brimoraPage'];
    function update() {
      if (page) page.soundHint(context.state === 'suspended');
    }
    context.addEventListener('statechange', update);
    update();
    function resume() {
      if (context.state !== 'suspended') return;
      var result = context.resume();
      if (result && result.catch) result.catch(function() {});
    }
    if (page) page.onGesture(resume);
    else ['keydown', 'pointerdown', 'touchend'].forEach(function(kind) {
      window.addEventListener(kind, resume, true);
    });
  }

  // A context at `rate` Hz playing the rings at `rings` (`voices` of them,
  // `ringBytes` apart, each of `ringFrames` frames), adding to the totals at
  // `stats`. Returns its id, or 0 when the page has no Web Audio or no
  // AudioWorklet.
  function open(rate, rings, stats, voices, ringBytes, ringFrames) {
    var AudioContextClass = window.AudioContext || window.webkitAudioContext;
    if (!AudioContextClass) return 0;
    var context;
    try {
      context = new AudioContextClass({sampleRate: rate});
    } catch (e) {
      console.error('Web Audio: ' + e);
      return 0;
    }
    if (!context.audioWorklet) {
      context.close();
      return 0;
    }
    var id = nextId++;
    contexts[id] = {context: context, node: null};
    statsAddress = stats;
    latest = context;
    startWhenAllowed(context);
    // The node comes once its module has loaded; until then the voices'
    // frames wait in their rings, as on a device that has not started yet.
    (workletCode || Promise.resolve(locateFile('brimora.audioworklet.js'))).then(function(code) {
      return context.audioWorklet.addModule(code);
    }).then(function() {
      var entry = contexts[id];
      if (!entry) return;
      entry.node = new AudioWorkletNode(context, 'brimora-voices', {
        numberOfInputs: 0,
        numberOfOutputs: 1,
        outputChannelCount: [2],
        processorOptions: {memory: HEAPU8.buffer, rings: rings, stats: stats, voices: voices,
                           ringBytes: ringBytes, ringFrames: ringFrames}
      });
      entry.node.connect(context.destination);
    }).catch(function(e) {
      console.error('Web Audio: the audio worklet did not load: ' + e);
    });
    return id;
  }

  function close(id) {
    var entry = contexts[id];
    if (!entry) return;
    delete contexts[id];
    if (entry.node) {
      entry.node.port.postMessage('stop');
      entry.node.disconnect();
    }
    entry.context.close();
  }

  // Every end of the program (exit, or an abort) stops the worklets and
  // closes their contexts.
  function closeAll() {
    Object.keys(contexts).forEach(function(id) { close(+id); });
  }
  ['onExit', 'onAbort'].forEach(function(name) {
    var previous = Module[name];
    Module[name] = function(what) {
      closeAll();
      if (previous) previous(what);
    };
  });

  Object.defineProperty(window, 'brimoraAudioStats', {
    configurable: true,
    get: function() {
      var words = statsAddress && typeof HEAPU32 !== 'undefined' ? statsAddress >> 2 : -1;
      function word(i) { return words < 0 ? 0 : Atomics.load(HEAPU32, words + i); }
      return {quanta: word(0), framesPlayed: word(1), underruns: word(2), silentFrames: word(3),
              state: latest ? latest.state : 'none'};
    }
  });

  Module['brimoraAudio'] = {open: open, close: close, closeAll: closeAll};
})();
