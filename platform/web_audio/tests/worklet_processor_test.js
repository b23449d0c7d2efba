// The AudioWorklet of the browser's XAudio2 (worklet_processor.js) outside a
// browser: node runs it against rings laid out as worklet_ring.h lays
// them in a SharedArrayBuffer, writing the frames as the program's audio
// thread does.
//   node --test platform/web_audio/tests/worklet_processor_test.js
'use strict';
const assert = require('node:assert');
const fs = require('node:fs');
const path = require('node:path');
const test = require('node:test');
const vm = require('node:vm');

const SOURCE = fs.readFileSync(path.join(__dirname, '..', 'worklet_processor.js'), 'utf8');
const QUANTUM = 128;
const RING_FRAMES = 256;    // small, so that the tests wrap around it
const RING_BYTES = 32 + 4 * RING_FRAMES;
const RINGS = 4096;         // byte address of the rings
const STATS = 1024;         // byte address of the totals

// One worklet over fresh memory with `voices` rings.
function makeWorklet(voices) {
  const memory = new SharedArrayBuffer(1 << 16);
  const context = {Atomics, Math, Int16Array, Int32Array, Uint32Array};
  context.AudioWorkletProcessor = class { constructor() { this.port = {}; } };
  context.registerProcessor = (name, processor) => { context.processor = processor; };
  vm.runInNewContext(SOURCE, context);
  const worklet = new context.processor({processorOptions: {
    memory, rings: RINGS, stats: STATS, voices, ringBytes: RING_BYTES, ringFrames: RING_FRAMES}});
  const words = new Uint32Array(memory);
  const samples = new Int16Array(memory);
  const word = (v, i) => ((RINGS + v * RING_BYTES) >> 2) + i;
  return {
    // A voice as SourceVoice sets it up, started or not.
    voice(v, started = true) {
      words[word(v, 0)] = 1;
      words[word(v, 1)] = started ? 1 : 0;
    },
    // Writes interleaved stereo frames at the ring's end, as far as there
    // is room; returns how many frames went in.
    write(v, data) {
      const written = words[word(v, 4)];
      const room = RING_FRAMES - (written - words[word(v, 5)]);
      const frames = Math.min(room, data.length / 2);
      const first = (RINGS + v * RING_BYTES + 32) >> 1;
      for (let i = 0; i < frames; ++i) {
        const at = first + 2 * ((written + i) % RING_FRAMES);
        samples[at] = data[2 * i];
        samples[at + 1] = data[2 * i + 1];
      }
      words[word(v, 4)] = written + frames;
      words[word(v, 2)] = 1;
      return frames;
    },
    read: (v) => words[word(v, 5)],
    // Renders `quanta` quanta; returns the stereo output as 16-bit values.
    render(quanta) {
      const out = [];
      for (let q = 0; q < quanta; ++q) {
        const left = new Float32Array(QUANTUM), right = new Float32Array(QUANTUM);
        assert.strictEqual(worklet.process([], [[left, right]]), true);
        for (let i = 0; i < QUANTUM; ++i) out.push(left[i] * 32768, right[i] * 32768);
      }
      return out;
    },
    stats: () => Array.from(words.subarray(STATS >> 2, (STATS >> 2) + 4)),
  };
}

function ramp(frames, start) {
  const data = new Int16Array(frames * 2);
  for (let i = 0; i < data.length; ++i) data[i] = ((start + i * 37) % 65536) - 32768;
  return data;
}

test('a voice reaches Web Audio as exactly its frames, across the ring\'s end', () => {
  const w = makeWorklet(2);
  w.voice(0);
  const all = ramp(5 * QUANTUM, 11);
  let given = 0, out = [];
  // The audio thread keeps the ring as full as it can; the worklet wraps
  // around it several times.
  while (given < all.length / 2) {
    given += w.write(0, all.subarray(2 * given));
    out = out.concat(w.render(1));
  }
  assert.deepStrictEqual(out, Array.from(all.subarray(0, out.length)));
  assert.strictEqual(w.read(0), out.length / 2);
  const [quanta, played, underruns] = w.stats();
  assert.deepStrictEqual([quanta, played, underruns], [out.length / 2 / QUANTUM, out.length / 2, 0]);
});

test('a full ring takes no more until the worklet has played some', () => {
  const w = makeWorklet(1);
  w.voice(0);
  assert.strictEqual(w.write(0, ramp(RING_FRAMES + 50, 0)), RING_FRAMES);
  assert.strictEqual(w.write(0, ramp(10, 0)), 0);
  w.render(1);
  assert.strictEqual(w.write(0, ramp(QUANTUM + 10, 0)), QUANTUM);
});

test('voices add up with 16-bit saturation', () => {
  const w = makeWorklet(2);
  w.voice(0);
  w.voice(1);
  const a = new Int16Array(2 * QUANTUM), b = new Int16Array(2 * QUANTUM);
  for (let i = 0; i < QUANTUM; ++i) {
    a[2 * i] = 30000; a[2 * i + 1] = -30000;
    b[2 * i] = 10000; b[2 * i + 1] = 29000;
  }
  w.write(0, a);
  w.write(1, b);
  const out = w.render(1);
  for (let i = 0; i < QUANTUM; ++i) {
    assert.strictEqual(out[2 * i], 32767);
    assert.strictEqual(out[2 * i + 1], -1000);
  }
});

test('only a started voice that has been fed runs dry, once per short quantum', () => {
  const cases = [
    // [what, set up, underruns and silent frames after 3 quanta]
    ['not started', (w) => { w.voice(0, false); w.write(0, ramp(64, 0)); }, [0, 0]],
    ['started, never fed', (w) => w.voice(0), [0, 0]],
    ['started, fed half a quantum', (w) => { w.voice(0); w.write(0, ramp(64, 0)); },
     [3, 64 + 2 * QUANTUM]],
  ];
  for (const [what, setUp, expected] of cases) {
    const w = makeWorklet(1);
    setUp(w);
    const out = w.render(3);
    assert.deepStrictEqual(w.stats().slice(2), expected, what);
    if (what === 'not started') {
      assert.ok(out.every((x) => x === 0), 'a voice not started is silent');
      assert.strictEqual(w.read(0), 0, 'a voice not started keeps its frames');
    }
  }
});
