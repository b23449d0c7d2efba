// The AudioWorklet of XAudio2 in the browser (build/web/brimora.audioworklet.js).
// It runs on the browser's audio rendering thread and is handed the
// program's memory (a SharedArrayBuffer) once. It takes, from each active
// and started voice's ring (worklet_xaudio2.h), the next frames of the
// queued blocks in submission order, reading the 16-bit samples where the
// program submitted them; the voices are added up with 16-bit saturation
// into the device buffer below, and each render quantum hands the next
// frames of that to Web Audio as sample / 32768. A block whose last frame
// has been mixed leaves the ring (`read` advances), which is when the
// program's BuffersQueued lets it go. When the device buffer lacks frames
// for a quantum and a started voice that has been fed has none queued, that
// voice plays silence for the rest of the quantum: one underrun.
//
// Ring words (32-bit, from the ring's start): 0 active, 1 started, 2 fed,
// 3 channels, 4 written, 5 read, 6 offset, then from word 8 the blocks, two
// words each (address of the samples, frames), 64 of them.
// Totals (32-bit words at `stats`): 0 quanta, 1 framesPlayed, 2 underruns,
// 3 silentFrames.
var ACTIVE = 0, STARTED = 1, FED = 2, CHANNELS = 3, WRITTEN = 4, READ = 5, OFFSET = 6;
var BLOCKS = 8, BLOCK_CAPACITY = 64;
var QUANTA = 0, FRAMES_PLAYED = 1, UNDERRUNS = 2, SILENT_FRAMES = 3;
// The device buffer: mixed 16-bit stereo frames waiting for their quantum.
// Like a sound card's buffer behind XAudio2, it takes the voices' frames
// ahead of time (up to DEVICE_FRAMES, about 186 ms), so a late turn of the
// program's audio thread costs nothing as long as the buffer lasts.
var DEVICE_FRAMES = 8192, MIX_FRAMES = 8192;
var DEVICE_MASK = 2 * 16384 - 1;  // ring of 16384 frames: room for the buffer and one pull

class BrimoraVoices extends AudioWorkletProcessor {
  constructor(options) {
    super();
    var o = options.processorOptions;
    this.words = new Uint32Array(o.memory);
    this.samples = new Int16Array(o.memory);
    this.rings = [];
    for (var i = 0; i < o.voices; ++i) this.rings.push((o.rings + i * o.ringBytes) >> 2);
    this.stats = o.stats >> 2;
    this.mix = new Int32Array(2 * MIX_FRAMES);
    this.device = new Int16Array(DEVICE_MASK + 1);
    this.head = 0;  // in samples
    this.tail = 0;
    this.fill = 0;  // frames
    this.running = true;
    var self = this;
    this.port.onmessage = function(event) {
      if (event.data === 'stop') self.running = false;
    };
  }

  // Adds up to `frames` frames of the ring at word `r` into the mix; returns
  // how many frames it had.
  take(r, frames) {
    var words = this.words, samples = this.samples, mix = this.mix;
    var channels = words[r + CHANNELS];
    var written = Atomics.load(words, r + WRITTEN);
    var read = Atomics.load(words, r + READ);
    var offset = words[r + OFFSET];
    var done = 0;
    while (done < frames && read !== written) {
      var block = r + BLOCKS + 2 * (read % BLOCK_CAPACITY);
      var first = words[block] >> 1, length = words[block + 1];
      var count = Math.min(length - offset, frames - done);
      var at = first + offset * channels;
      for (var i = 0; i < count; ++i) {
        var left = samples[at + i * channels];
        var right = channels === 2 ? samples[at + 2 * i + 1] : left;
        mix[2 * (done + i)] += left;
        mix[2 * (done + i) + 1] += right;
      }
      offset += count;
      done += count;
      if (offset === length) {
        offset = 0;
        read = (read + 1) >>> 0;
        words[r + OFFSET] = 0;
        Atomics.store(words, r + READ, read);  // the block may now be reused
      }
    }
    words[r + OFFSET] = offset;
    return done;
  }

  // Frames queued in the ring at word `r` from the current position on.
  queued(r) {
    var words = this.words;
    var written = Atomics.load(words, r + WRITTEN);
    var read = Atomics.load(words, r + READ);
    var total = 0;
    for (var at = read; at !== written; at = (at + 1) >>> 0) {
      total += words[r + BLOCKS + 2 * (at % BLOCK_CAPACITY) + 1];
    }
    return total - words[r + OFFSET];
  }

  // Mixes the next `frames` frames of every active, started voice and
  // appends them to the device buffer. Returns how many frames the voice
  // shortest of them lacked (played as silence).
  pull(frames) {
    var words = this.words, mix = this.mix, device = this.device;
    mix.fill(0, 0, 2 * frames);
    var missing = 0, played = 0;
    for (var v = 0; v < this.rings.length; ++v) {
      var r = this.rings[v];
      if (Atomics.load(words, r + ACTIVE) !== 1 || Atomics.load(words, r + STARTED) !== 1) continue;
      var had = this.take(r, frames);
      played += had;
      if (Atomics.load(words, r + FED) === 1 && frames - had > missing) missing = frames - had;
    }
    for (var i = 0; i < 2 * frames; ++i) {
      var x = mix[i];
      device[(this.tail + i) & DEVICE_MASK] = x > 32767 ? 32767 : x < -32768 ? -32768 : x;
    }
    this.tail = (this.tail + 2 * frames) & DEVICE_MASK;
    this.fill += frames;
    Atomics.add(words, this.stats + FRAMES_PLAYED, played);
    return missing;
  }

  process(inputs, outputs) {
    var out = outputs[0];
    var left = out[0], right = out.length > 1 ? out[1] : out[0];
    var frames = left.length;
    // Ahead: as much as every fed voice has, up to the device buffer's depth.
    var ahead = DEVICE_FRAMES - this.fill, playing = false;
    for (var v = 0; v < this.rings.length && ahead > 0; ++v) {
      var r = this.rings[v];
      if (Atomics.load(this.words, r + ACTIVE) === 1 && Atomics.load(this.words, r + STARTED) === 1 &&
          Atomics.load(this.words, r + FED) === 1) {
        playing = true;
        ahead = Math.min(ahead, this.queued(r));
      }
    }
    if (playing && ahead > 0) this.pull(Math.min(ahead, MIX_FRAMES));
    // Now: whatever the device buffer lacks for this quantum, short voices
    // playing silence.
    var missing = 0;
    if (this.fill < frames) missing = this.pull(frames - this.fill);
    var device = this.device, head = this.head;
    for (var i = 0; i < frames; ++i) {
      left[i] = device[(head + 2 * i) & DEVICE_MASK] / 32768;
      right[i] = device[(head + 2 * i + 1) & DEVICE_MASK] / 32768;
    }
    this.head = (head + 2 * frames) & DEVICE_MASK;
    this.fill -= frames;
    var s = this.stats;
    Atomics.add(this.words, s + QUANTA, 1);
    if (missing > 0) {
      Atomics.add(this.words, s + UNDERRUNS, 1);
      Atomics.add(this.words, s + SILENT_FRAMES, missing);
    }
    return this.running;
  }
}

registerProcessor('brimora-voices', BrimoraVoices);
