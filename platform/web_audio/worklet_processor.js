// The AudioWorklet of XAudio2 in the browser (build/web/brimora.audioworklet.js).
// It runs on the browser's audio rendering thread and is handed the
// program's memory (a SharedArrayBuffer) once. Each render quantum it takes
// the next frames of every active and started voice's ring
// (worklet_ring.h: 16-bit stereo frames written there by the program's
// audio thread), adds the voices up with 16-bit saturation and hands the sum
// to Web Audio as sample / 32768, then advances each ring's `read`, which
// frees that room for the audio thread. A started voice that has been fed
// but whose ring lacks frames for the quantum plays silence for the rest of
// it: one underrun.
//
// Ring words (32-bit, from the ring's start): 0 active, 1 started, 2 fed,
// 4 written, 5 read (both in frames, wrapping at 2^32); the frames from
// byte 32 on. Totals (32-bit words at `stats`): 0 quanta, 1 framesPlayed,
// 2 underruns, 3 silentFrames.
var ACTIVE = 0, STARTED = 1, FED = 2, WRITTEN = 4, READ = 5, FRAMES_BYTE = 32;
var QUANTA = 0, FRAMES_PLAYED = 1, UNDERRUNS = 2, SILENT_FRAMES = 3;

class BrimoraVoices extends AudioWorkletProcessor {
  constructor(options) {
    super();
    var o = options.processorOptions;
    this.words = new Uint32Array(o.memory);
    this.samples = new Int16Array(o.memory);
    this.rings = [];  // [first word, first sample]
    for (var i = 0; i < o.voices; ++i) {
      var at = o.rings + i * o.ringBytes;
      this.rings.push([at >> 2, (at + FRAMES_BYTE) >> 1]);
    }
    this.mask = o.ringFrames - 1;
    this.stats = o.stats >> 2;
    this.mix = new Int32Array(2 * 128);
    this.running = true;
    var self = this;
    this.port.onmessage = function(event) {
      if (event.data === 'stop') self.running = false;
    };
  }

  // Adds up to `frames` frames of a ring into the mix; returns how many it had.
  take(ring, frames) {
    var words = this.words, samples = this.samples, mix = this.mix, mask = this.mask;
    var r = ring[0], first = ring[1];
    var read = Atomics.load(words, r + READ);
    var count = Math.min((Atomics.load(words, r + WRITTEN) - read) >>> 0, frames);
    for (var i = 0; i < count; ++i) {
      var at = first + 2 * ((read + i) & mask);
      mix[2 * i] += samples[at];
      mix[2 * i + 1] += samples[at + 1];
    }
    Atomics.store(words, r + READ, (read + count) >>> 0);  // the room is free again
    return count;
  }

  process(inputs, outputs) {
    var out = outputs[0];
    var left = out[0], right = out.length > 1 ? out[1] : out[0];
    var frames = left.length;
    var words = this.words, mix = this.mix;
    mix.fill(0, 0, 2 * frames);
    var missing = 0, played = 0;
    for (var v = 0; v < this.rings.length; ++v) {
      var r = this.rings[v][0];
      if (Atomics.load(words, r + ACTIVE) !== 1 || Atomics.load(words, r + STARTED) !== 1) continue;
      var had = this.take(this.rings[v], frames);
      played += had;
      if (Atomics.load(words, r + FED) === 1 && frames - had > missing) missing = frames - had;
    }
    for (var i = 0; i < frames; ++i) {
      var l = mix[2 * i], rr = mix[2 * i + 1];
      left[i] = (l > 32767 ? 32767 : l < -32768 ? -32768 : l) / 32768;
      right[i] = (rr > 32767 ? 32767 : rr < -32768 ? -32768 : rr) / 32768;
    }
    var s = this.stats;
    Atomics.add(words, s + QUANTA, 1);
    Atomics.add(words, s + FRAMES_PLAYED, played);
    if (missing > 0) {
      Atomics.add(words, s + UNDERRUNS, 1);
      Atomics.add(words, s + SILENT_FRAMES, missing);
    }
    return this.running;
  }
}

registerProcessor('brimora-voices', BrimoraVoices);
