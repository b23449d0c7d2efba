// The AudioWorklet of the browser's XAudio2 (worklet_processor.js) outside a
// browser: node runs it against rings laid out as worklet_xaudio2.h lays
// them in a SharedArrayBuffer, playing the program's audio thread by hand.
//   node --test platform/audio/tests/worklet_processor_test.js
'use strict';
const assert = require('node:assert');
const fs = require('node:fs');
const path = require('node:path');
const test = require('node:test');
const vm = require('node:vm');

const SOURCE = fs.readFileSync(path.join(__dirname, '..', 'worklet_processor.js'), 'utf8');
const QUANTUM = 128;
const RING_BYTES = 32 + 8 * 64;
const RINGS = 4096;         // byte address of the rings
const STATS = 1024;         // byte address of the totals
const SAMPLES = 65536;      // byte address where the blocks' samples go

// One worklet over fresh memory with `voices` rings.
function makeWorklet(voices) {
  const memory = new SharedArrayBuffer(1 << 22);
  const context = {Atomics, Math, Int16Array, Int32Array, Uint32Array};
  context.AudioWorkletProcessor = class { constructor() { this.port = {}; } };
  context.registerProcessor = (name, processor) => { context.processor = processor; };
  vm.runInNewContext(SOURCE, context);
  const worklet = new context.processor(
      {processorOptions: {memory, rings: RINGS, stats: STATS, voices, ringBytes: RING_BYTES}});
  const words = new Uint32Array(memory);
  const samples = new Int16Array(memory);
  let free = SAMPLES;
  const ring = (v) => (RINGS + v * RING_BYTES) >> 2;
  return {
    words,
    // A voice as SourceVoice sets it up (channels, active), and started.
    voice(v, channels, started = true) {
      const r = ring(v);
      words[r + 3] = channels;
      words[r] = 1;
      words[r + 1] = started ? 1 : 0;
    },
    // Submits interleaved samples as one block; returns nothing.
    submit(v, data, channels) {
      const r = ring(v);
      samples.set(data, free >> 1);
      const written = words[r + 4];
      const block = r + 8 + 2 * (written % 64);
      words[block] = free;
      words[block + 1] = data.length / channels;
      free += data.length * 2;
      words[r + 4] = written + 1;
      words[r + 2] = 1;
    },
    read: (v) => words[ring(v) + 5],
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

function ramp(frames, channels, start) {
  const data = new Int16Array(frames * channels);
  for (let i = 0; i < data.length; ++i) data[i] = ((start + i * 37) % 65536) - 32768;
  return data;
}

test('a stereo voice reaches Web Audio as exactly its submitted samples', () => {
  const w = makeWorklet(2);
  w.voice(0, 2);
  const blocks = [ramp(480, 2, 0), ramp(480, 2, 1000), ramp(480, 2, 2000)];
  blocks.forEach((b) => w.submit(0, b, 2));
  const out = w.render(2);
  const expected = [].concat(...blocks.map((b) => Array.from(b)));
  assert.deepStrictEqual(out, expected.slice(0, out.length));
  // Every block was taken into the device buffer: all three have left the ring.
  assert.strictEqual(w.read(0), 3);
  assert.deepStrictEqual(w.stats(), [2, 1440, 0, 0]);
});

test('a block leaves the ring only once its last frame is mixed', () => {
  const w = makeWorklet(1);
  w.voice(0, 2);
  // Too little for a quantum: mixed at once, then the voice runs dry.
  w.submit(0, ramp(100, 2, 0), 2);
  w.submit(0, ramp(20, 2, 5), 2);
  w.render(1);
  assert.strictEqual(w.read(0), 2);
  assert.deepStrictEqual(w.stats(), [1, 120, 1, 8]);
});

test('a mono voice plays on both channels; voices add up with saturation', () => {
  const w = makeWorklet(2);
  w.voice(0, 1);
  w.voice(1, 2);
  const mono = new Int16Array(QUANTUM).fill(30000);
  const stereo = new Int16Array(2 * QUANTUM);
  for (let i = 0; i < QUANTUM; ++i) {
    stereo[2 * i] = 10000;
    stereo[2 * i + 1] = -31000;
  }
  w.submit(0, mono, 1);
  w.submit(1, stereo, 2);
  const out = w.render(1);
  for (let i = 0; i < QUANTUM; ++i) {
    assert.strictEqual(out[2 * i], 32767);            // 30000 + 10000, saturated
    assert.strictEqual(out[2 * i + 1], -1000);        // 30000 - 31000
  }
});

test('only a started voice that has been fed can run dry', () => {
  const cases = [
    // [what, set up, underruns after 3 quanta]
    ['not started', (w) => { w.voice(0, 2, false); w.submit(0, ramp(64, 2, 0), 2); }, 0],
    ['started, never fed', (w) => w.voice(0, 2), 0],
    ['started, fed half a quantum', (w) => { w.voice(0, 2); w.submit(0, ramp(64, 2, 0), 2); }, 3],
  ];
  for (const [what, setUp, underruns] of cases) {
    const w = makeWorklet(1);
    setUp(w);
    const out = w.render(3);
    assert.strictEqual(w.stats()[2], underruns, what);
    if (what === 'not started') {
      assert.ok(out.every((x) => x === 0), 'a voice not started is silent');
      assert.strictEqual(w.read(0), 0, 'a voice not started keeps its blocks');
    }
  }
});

test('the device buffer takes frames ahead, so a late refill costs no underrun', () => {
  const w = makeWorklet(1);
  w.voice(0, 2);
  // The audio thread keeps three 480-frame blocks queued for a while...
  let next = 0;
  for (let q = 0; q < 64; ++q) {
    while (w.words[((RINGS) >> 2) + 4] - w.read(0) < 3) w.submit(0, ramp(480, 2, next++ * 7), 2);
    w.render(1);
  }
  // ...then misses 60 quanta (174 ms): the buffer covers them.
  w.render(60);
  assert.strictEqual(w.stats()[2], 0);
  // Far longer and the buffer runs out: underruns, counted per quantum.
  w.render(100);
  assert.ok(w.stats()[2] > 0);
});
