#!/usr/bin/env python3
"""Brimora composer: builds the demo's tracker module from brimora.score.

    python3 tools/composer/compose.py [-o assets/brimora.mod] [--score FILE] [--report]

It synthesises every instrument (oscillators, envelopes, a seeded noise
generator), tunes each note to the player's pitch grid, reads the score and
writes a four-channel module in the 31-sample "M.K." layout.

The output must be the same byte for byte on every machine, so nothing that
reaches the file goes through the platform's maths library: the sine is a
series evaluated with plain IEEE additions and multiplications, decays are
repeated multiplications, the noise is a 32-bit xorshift, pitch choices are
made with exact fractions, and rounding to 8 bits is floor(x + 0.5).
"""

import argparse
import math  # floor only for the output; log2 only for the --report text
import os
import re
import struct
import sys
from fractions import Fraction

HERE = os.path.dirname(os.path.abspath(__file__))
DEFAULT_SCORE = os.path.join(HERE, "brimora.score")
DEFAULT_OUTPUT = os.path.normpath(os.path.join(HERE, "..", "..", "assets", "brimora.mod"))

# ---------------------------------------------------------------------------
# The player's pitch grid (eighth-semitone steps, index 8 + 8*semitone + fine)
# comes from the generator of the player's tables, and the clock that turns a
# period into a rate from the player's description of the module format, so
# that the composer tunes to exactly what the player plays.
PLAYER_DIR = os.path.normpath(os.path.join(HERE, "..", "..", "src", "player"))
sys.path.insert(0, PLAYER_DIR)
import gen_player_tables  # noqa: E402

PERIOD_TABLE = gen_player_tables.period_table()
assert len(PERIOD_TABLE) == 296


def _player_clock():
    with open(os.path.join(PLAYER_DIR, "module_format.h"), encoding="utf-8") as f:
        match = re.search(r"constexpr float kPeriodClock = ([0-9.]+)f;", f.read())
    if match is None:
        raise SystemExit("compose.py: kPeriodClock not found in src/player/module_format.h")
    return float(match.group(1))


PAL_CLOCK = _player_clock()
OUTPUT_RATE = 44100
_BIG_856 = 856 ** 96 * 256


def grid_index_of_period(period):
    """The fine-note index the loader gives a cell period from 1 to 913.

    The loader truncates 8 + 96*log2(856/period) toward zero, and a whole
    number lands one step low; that is 'the largest integer below w', which
    is decided here exactly with integers: i < w <=> 2^i * p^96 < 2^8 * 856^96.
    """
    base = period ** 96
    i = -1
    while (base << (i + 1)) < _BIG_856:
        i += 1
    return max(i, 0)  # 901..913 have w in (-1, 0), which the loader rounds up to 0


def cell_period(index):
    """A period to write into a cell so that the player plays grid `index`.

    The table's own period is not always right: 856 decodes to 7, not 8. At
    the top of the grid a few steps lie between two whole periods and no cell
    can name them (268, for one); those give None.
    """
    for p in (PERIOD_TABLE[index], PERIOD_TABLE[index] - 1, PERIOD_TABLE[index] + 1):
        if 0 < p < 914 and grid_index_of_period(p) == index:
            return p
    return None


def f32(x):
    return struct.unpack("<f", struct.pack("<f", x))[0]


def mixer_step(period):
    """Position units (1/1024 byte) per output frame for a period, as the mixer computes it."""
    frequency = f32(PAL_CLOCK / period)  # float/float rounded through double: exact single result
    return int(f32(frequency * 1024.0 / OUTPUT_RATE))


def byte_rate(index):
    """Sample bytes per second actually played at grid index `index` (a Fraction)."""
    return Fraction(mixer_step(PERIOD_TABLE[index]) * OUTPUT_RATE, 1024)


# ---------------------------------------------------------------------------
# Notes and tuning.
NOTE_NAMES = {"C-": 0, "C#": 1, "D-": 2, "D#": 3, "E-": 4, "F-": 5,
              "F#": 6, "G-": 7, "G#": 8, "A-": 9, "A#": 10, "B-": 11}


def midi_of(name):
    """'A-4' -> 69 (A4 = 440 Hz), 'C#5' -> 73."""
    return 12 * (int(name[2]) + 1) + NOTE_NAMES[name[:2]]


def _compare_to_pitch(x, midi):
    """Sign of x - 440*2^((midi-69)/12), exactly."""
    lhs = (x / 440) ** 12
    rhs = Fraction(2) ** (midi - 69)
    return (lhs > rhs) - (lhs < rhs)


def _closer(a, b, midi):
    """True when frequency a is nearer (in cents) to the note than b."""
    sa, sb = _compare_to_pitch(a, midi), _compare_to_pitch(b, midi)
    if sa == 0:
        return True
    if sb == 0:
        return False
    if sa == sb:
        return a < b if sa > 0 else a > b
    lo, hi = (a, b) if a < b else (b, a)
    # Opposite sides: the lower one is nearer when the pitch lies below their geometric mean.
    lower_wins = Fraction(2) ** (midi - 69) < (lo * hi / 440 ** 2) ** 6
    return (a == lo) == lower_wins


def tuned_index(midi, cycle, base_midi):
    """Grid index whose real playback frequency is nearest the note.

    A waveform of `cycle` bytes per period sounds `base_midi` at grid index 104;
    the mixer truncates its step, so the neighbours of the nominal index are
    tried too and the nearest one in cents wins.
    """
    nominal = 104 + 8 * (midi - base_midi)
    best = None
    for index in (nominal, nominal - 1, nominal + 1):
        if not 0 <= index <= 295 or cell_period(index) is None:
            continue
        freq = byte_rate(index) / cycle
        if best is None or _closer(freq, best[1], midi):
            best = (index, freq)
    if best is None:
        raise ValueError("note %d is outside the instrument's range" % midi)
    return best[0]


# ---------------------------------------------------------------------------
# Sound generators: plain arithmetic only.
TWO_PI = 6.283185307179586


def sin_turns(t):
    """sin(2*pi*t) from a Taylor series on [-pi, pi); error below 1e-8."""
    t -= math.floor(t)
    if t >= 0.5:
        t -= 1.0
    x = t * TWO_PI
    x2 = x * x
    term = x
    total = x
    for k in range(1, 11):
        term = -term * x2 / ((2 * k) * (2 * k + 1))
        total += term
    return total


class Noise:
    """32-bit xorshift; bipolar() gives values in [-1, 1)."""

    def __init__(self, seed):
        self.state = seed & 0xFFFFFFFF or 1

    def next(self):
        x = self.state
        x ^= (x << 13) & 0xFFFFFFFF
        x ^= x >> 17
        x ^= (x << 5) & 0xFFFFFFFF
        self.state = x
        return x

    def bipolar(self):
        return self.next() / 2147483648.0 - 1.0


def decay_factor(seconds, rate):
    """Per-sample multiplier that falls to about 1/e after `seconds`."""
    return 1.0 - 1.0 / (seconds * rate)


def quantize(values, peak=127.0):
    """Scales so the largest magnitude becomes `peak` and rounds to signed bytes."""
    top = max(abs(v) for v in values) or 1.0
    scale = peak / top
    out = bytearray()
    for v in values:
        q = int(math.floor(v * scale + 0.5))
        out.append(max(-128, min(127, q)) & 0xFF)
    return out


def fade_tail(values, fraction):
    """Linear fade over the last `fraction` of a one-shot, so it ends at zero."""
    n = len(values)
    m = max(1, int(n * fraction))
    for i in range(m):
        values[n - m + i] *= (m - 1 - i) / m
    return values


def soft_clip(x):
    x = max(-1.0, min(1.0, x))
    return x * (1.5 - 0.5 * x * x)


def make_kick(rate):
    n = int(0.30 * rate)
    noise = Noise(0x4B1C)
    out = []
    phase = 0.0
    sweep = 1.0
    sweep_k = decay_factor(0.030, rate)
    amp = 1.0
    amp_k = decay_factor(0.150, rate)
    click = 1.0
    click_k = decay_factor(0.0025, rate)
    for _ in range(n):
        freq = 46.0 + 150.0 * sweep
        v = soft_clip(1.8 * amp * sin_turns(phase)) + 0.35 * click * noise.bipolar()
        out.append(v)
        phase += freq / rate
        sweep *= sweep_k
        amp *= amp_k
        click *= click_k
    return quantize(fade_tail(out, 0.15))


def make_snare(rate):
    n = int(0.22 * rate)
    noise = Noise(0x5A4E)
    out = []
    p1 = p2 = 0.0
    tone = 1.0
    tone_k = decay_factor(0.045, rate)
    hiss = 1.0
    hiss_k = decay_factor(0.075, rate)
    prev_x = 0.0
    hp = 0.0
    for _ in range(n):
        x = noise.bipolar()
        hp = 0.82 * (hp + x - prev_x)  # one-pole high-pass takes the low thump out of the noise
        prev_x = x
        body = 0.65 * sin_turns(p1) + 0.35 * sin_turns(p2)
        out.append(0.75 * tone * body + 0.85 * hiss * hp)
        p1 += 186.0 / rate
        p2 += 334.0 / rate
        tone *= tone_k
        hiss *= hiss_k
    return quantize(fade_tail(out, 0.2), 124.0)


def make_hat(rate, seconds, tail, seed):
    """High-passed noise with a two-stage decay (a sharp tick, then `tail`)."""
    n = int(seconds * rate)
    noise = Noise(seed)
    out = []
    fast = 1.0
    fast_k = decay_factor(0.010, rate)
    slow = 1.0
    slow_k = decay_factor(tail, rate)
    x1 = x2 = 0.0
    for _ in range(n):
        x = noise.bipolar()
        v = x - 2.0 * x1 + x2  # second difference: a steep high-pass
        x2, x1 = x1, x
        out.append(v * (0.6 * fast + 0.4 * slow))
        fast *= fast_k
        slow *= slow_k
    return quantize(fade_tail(out, 0.25), 110.0)


def additive_cycle(cycle, amplitudes):
    """One period of a waveform from harmonic amplitudes (index 0 = fundamental).

    Summed in a plain loop, left to right: the built-in sum() of newer Pythons
    compensates rounding and would give different last bits."""
    out = []
    for i in range(cycle):
        total = 0.0
        for h, a in enumerate(amplitudes):
            total += a * sin_turns((h + 1) * i / cycle)
        out.append(total)
    return out


def make_evolving(cycle, attack_cycles, spectrum, peak):
    """`attack_cycles` periods whose spectrum moves from spectrum(0) to spectrum(1),
    then one looped period of spectrum(1). Returns (data, loop start)."""
    out = []
    for c in range(attack_cycles + 1):
        t = c / attack_cycles
        out.extend(additive_cycle(cycle, spectrum(t)))
    return quantize(out, peak), attack_cycles * cycle


def bass_spectrum(t):
    # A saw whose upper harmonics die away: a plucked, round bass.
    bright = 0.88 - 0.30 * t
    level = 1.0 - 0.30 * t
    amps = []
    k = 1.0
    for h in range(1, 25):
        amps.append(level * k / h)
        k *= bright
    amps[0] += 0.35 * level  # extra fundamental for weight
    return amps


def lead_spectrum(t):
    # Mostly odd harmonics (a hollow, reedy square) with a little even colour.
    bright = 0.86 - 0.10 * t
    amps = []
    k = 1.0
    for h in range(1, 14):
        weight = 1.0 if h % 2 == 1 else 0.28
        amps.append(weight * k / h)
        k *= bright
    return amps


def chord_spectrum(t):
    # A soft pulse of about one third: every harmonic, the third ones missing.
    amps = []
    k = 1.0
    for h in range(1, 12):
        s = sin_turns(h / 3.0 / 2.0)  # sin(pi*h/3)
        amps.append(abs(s) * k / h)
        k *= 0.78
    return amps


# ---------------------------------------------------------------------------
# The instruments. Drums are one-shots made for the rate of the grid step they
# are played at (HITS); the tuned ones loop one period of `cycle` bytes after
# their attack and sound the note `base` at grid index 104.
class Instrument:
    def __init__(self, name, slot, volume, data, loop_start=None, cycle=None, base=None):
        self.name = name
        self.slot = slot
        self.volume = volume
        self.data = data
        self.loop_start = loop_start
        self.cycle = cycle
        self.base = base


KICK_INDEX = 152     # period 302: ~11.8 kHz
SNARE_INDEX = 200    # period 214: ~16.7 kHz
HAT_INDEX = 295      # period 108: ~33.1 kHz
OPEN_HAT_INDEX = 240 # period 160: ~22.4 kHz
CRASH_INDEX = 192    # the open hat slowed down: longer and darker


def build_instruments():
    kick = make_kick(float(byte_rate(KICK_INDEX)))
    snare = make_snare(float(byte_rate(SNARE_INDEX)))
    hat = make_hat(float(byte_rate(HAT_INDEX)), 0.06, 0.020, 0x4A7)
    open_hat = make_hat(float(byte_rate(OPEN_HAT_INDEX)), 0.34, 0.120, 0x0FE7)
    bass, bass_loop = make_evolving(128, 10, bass_spectrum, 127.0)
    lead, lead_loop = make_evolving(32, 24, lead_spectrum, 127.0)
    chord, chord_loop = make_evolving(32, 1, chord_spectrum, 127.0)
    instruments = [
        Instrument("kick", 1, 64, kick),
        Instrument("snare", 2, 60, snare),
        Instrument("hat", 3, 40, hat),
        Instrument("openhat", 4, 36, open_hat),
        Instrument("bass", 5, 46, bass, loop_start=bass_loop, cycle=128, base=36),
        Instrument("lead", 6, 38, lead, loop_start=lead_loop, cycle=32, base=60),
        Instrument("chord", 7, 34, chord, loop_start=chord_loop, cycle=32, base=60),
    ]
    for inst in instruments:
        if len(inst.data) % 2:
            inst.data.append(0)  # lengths are counted in 16-bit words
    return {inst.name: inst for inst in instruments}


# Single-letter drum hits: instrument and the grid step it is played at.
HITS = {
    "K": ("kick", KICK_INDEX),
    "S": ("snare", SNARE_INDEX),
    "H": ("hat", HAT_INDEX),
    "O": ("openhat", OPEN_HAT_INDEX),
    "X": ("openhat", CRASH_INDEX),
}

# ---------------------------------------------------------------------------
# The score.
ROWS = 64
CHANNELS = 4


COMMENT = re.compile(r"(^|\s)#.*")  # '#' opens a comment only at the start of a word (G#4 is a note)


class ScoreError(Exception):
    pass


class Cell:
    __slots__ = ("sample", "period", "effect", "param")

    def __init__(self, sample=0, period=0, effect=0, param=0):
        self.sample, self.period, self.effect, self.param = sample, period, effect, param

    def pack(self):
        return bytes([(self.sample & 0xF0) | (self.period >> 8), self.period & 0xFF,
                      ((self.sample & 0x0F) << 4) | self.effect, self.param])


def parse_effect(text, where):
    if len(text) != 3:
        raise ScoreError("%s: effect '%s' must be three hex digits" % (where, text))
    try:
        return int(text[0], 16), int(text[1:], 16)
    except ValueError:
        raise ScoreError("%s: effect '%s' is not hex" % (where, text))


def parse_token(token, default_inst, instruments, last_effect, where):
    """One row of one channel -> (Cell, effect carried on for '=')."""
    if token == ".":
        return Cell(), None
    if token == "=":
        if last_effect is None:
            raise ScoreError("%s: '=' with no effect before it" % where)
        return Cell(effect=last_effect[0], param=last_effect[1]), last_effect
    body, _, eff_text = token.partition(":")
    effect = parse_effect(eff_text, where) if eff_text else (0, 0)
    cell = Cell(effect=effect[0], param=effect[1])
    carried = effect if eff_text else None
    if body == ".":
        if not eff_text:
            raise ScoreError("%s: '.:' needs an effect" % where)
        return cell, carried
    if body in HITS:
        name, index = HITS[body]
        cell.sample = instruments[name].slot
        cell.period = cell_period(index)  # the hit steps are chosen to be reachable
        return cell, carried
    tie = body.startswith("~")
    if tie:
        body = body[1:]
    inst_name = default_inst
    if "@" in body:
        body, inst_name = body.split("@", 1)
    if inst_name not in instruments:
        raise ScoreError("%s: unknown instrument '%s'" % (where, inst_name))
    inst = instruments[inst_name]
    if len(body) != 3 or body[:2] not in NOTE_NAMES or not body[2].isdigit():
        raise ScoreError("%s: cannot read '%s'" % (where, token))
    if inst.cycle is None:
        raise ScoreError("%s: '%s' is a drum; write its letter" % (where, inst_name))
    cell.period = cell_period(tuned_index(midi_of(body), inst.cycle, inst.base))
    if not tie:
        cell.sample = inst.slot
    return cell, carried


def read_score(path, instruments):
    """Returns (title, patterns {name: [64 rows of 4 Cells]}, pattern order, order list)."""
    title = "brimora"
    channels = {}        # channel name -> (number, default instrument)
    bars = {}
    patterns = {}
    pattern_order = []
    order = []
    current = None       # (name, {channel number: [tokens]})
    with open(path, encoding="utf-8") as f:
        lines = f.read().splitlines()
    for number, raw in enumerate(lines, 1):
        line = COMMENT.sub("", raw).split()
        if not line:
            continue
        where = "%s:%d" % (os.path.basename(path), number)
        word = line[0]
        indented = raw[:1] in (" ", "\t")
        if indented:
            if current is None:
                raise ScoreError("%s: indented line outside a pattern" % where)
            if word not in channels:
                raise ScoreError("%s: unknown channel '%s'" % (where, word))
            items = current[1].setdefault(channels[word][0], [])
            for item in line[1:]:
                if item.startswith("$"):
                    name, _, times = item[1:].partition("*")
                    if name not in bars:
                        raise ScoreError("%s: unknown bar '%s'" % (where, name))
                    items.extend(bars[name] * (int(times) if times else 1))
                else:
                    items.append(item)
            continue
        current = None
        if word == "title":
            title = " ".join(line[1:])
        elif word == "channel":
            channels[line[2]] = (int(line[1]), line[3])
        elif word == "bar":
            bars[line[1]] = line[2:]
        elif word == "pattern":
            if line[1] in patterns:
                raise ScoreError("%s: pattern '%s' twice" % (where, line[1]))
            current = (line[1], {})
            patterns[line[1]] = current[1]
            pattern_order.append(line[1])
        elif word == "order":
            order.extend(line[1:])
        else:
            raise ScoreError("%s: unknown word '%s'" % (where, word))
    by_number = {num: (name, inst) for name, (num, inst) in channels.items()}
    built = {}
    for name in pattern_order:
        rows = [[Cell() for _ in range(CHANNELS)] for _ in range(ROWS)]
        # A pattern runs 64 rows unless it breaks off (Dxy or Bxx on its last row);
        # shorter channel lines are filled with empty rows. This catches a bar
        # that lost or gained a row, which would shift everything after it.
        length = max(len(tokens) for tokens in patterns[name].values())
        ends = any(t.partition(":")[2][:1] in ("D", "B") for t in
                   (tokens[length - 1] for tokens in patterns[name].values()
                    if len(tokens) == length))
        if length != ROWS and not ends:
            raise ScoreError("pattern %s has %d rows; it needs 64 or a break on its last row"
                             % (name, length))
        for num, tokens in patterns[name].items():
            chan_name, inst = by_number[num]
            if len(tokens) > ROWS:
                raise ScoreError("pattern %s, %s: %d rows, at most %d"
                                 % (name, chan_name, len(tokens), ROWS))
            last = None
            for r, token in enumerate(tokens):
                where = "pattern %s, %s, row %d" % (name, chan_name, r)
                cell, carried = parse_token(token, inst, instruments, last, where)
                if carried is not None:
                    last = carried
                rows[r][num] = cell
        built[name] = rows
    for name in order:
        if name not in built:
            raise ScoreError("order names unknown pattern '%s'" % name)
    return title, built, pattern_order, order


# ---------------------------------------------------------------------------
# The module image.
def build_module(score_path, muted=()):
    instruments = build_instruments()
    title, patterns, pattern_order, order = read_score(score_path, instruments)
    for rows in patterns.values():
        for row in rows:
            for ch in muted:
                # Keep what steers the song (jumps, breaks, speed) so the timing stays.
                keep = row[ch].effect in (0xB, 0xD, 0xF)
                row[ch] = Cell(effect=row[ch].effect, param=row[ch].param) if keep else Cell()
    used = [name for name in pattern_order if name in order]
    number = {name: i for i, name in enumerate(used)}
    if len(order) > 128 or len(used) > 64:
        raise ScoreError("song too long")
    out = bytearray(title.encode("ascii")[:20].ljust(20, b"\0"))
    by_slot = {inst.slot: inst for inst in instruments.values()}
    for slot in range(1, 32):
        inst = by_slot.get(slot)
        if inst is None:
            out += bytes(30)
            continue
        words = len(inst.data) // 2
        if inst.loop_start is None:
            loop_start, loop_words = 0, 1
        else:
            loop_start, loop_words = inst.loop_start // 2, words - inst.loop_start // 2
        out += inst.name.encode("ascii").ljust(22, b"\0")
        out += struct.pack(">HBBHH", words, 0, inst.volume, loop_start, loop_words)
    out.append(len(order))
    out.append(0)  # restart position: the player always loops to position 0
    out += bytes(number[name] for name in order).ljust(128, b"\0")
    out += b"M.K."
    for name in used:
        for row in patterns[name]:
            for cell in row:
                out += cell.pack()
    for slot in range(1, 32):
        if slot in by_slot:
            out += by_slot[slot].data
    return bytes(out), instruments, order, patterns


def report(image, instruments, order, patterns):
    lines = ["module: %d bytes, %d order positions, %d patterns"
             % (len(image), len(order), len(set(order)))]
    for inst in sorted(instruments.values(), key=lambda i: i.slot):
        kind = "one-shot" if inst.loop_start is None else "loop from %d" % inst.loop_start
        lines.append("  %d %-8s %5d bytes, volume %2d, %s" % (inst.slot, inst.name,
                                                              len(inst.data), inst.volume, kind))
    # Length of one pass, following speed changes and breaks as the player does.
    speed, ticks, position = 6, 0, 0
    for name in order:
        rows = patterns[name]
        for r in range(ROWS):
            stop = False
            for cell in rows[r]:
                if cell.effect == 0xF and cell.param < 32:
                    speed = cell.param
                if cell.effect == 0xD:
                    stop = True
            ticks += max(speed, 1)
            if stop:
                break
        position += 1
    lines.append("one pass: %d ticks = %.3f s at tempo 125" % (ticks, ticks * 882 / 44100.0))
    worst = 0.0
    for inst in instruments.values():
        if inst.cycle is None:
            continue
        for midi in range(inst.base - 12, inst.base + 24):
            try:
                index = tuned_index(midi, inst.cycle, inst.base)
            except ValueError:
                continue
            f = float(byte_rate(index)) / inst.cycle
            worst = max(worst, abs(1200.0 * math.log2(f / (440.0 * 2.0 ** ((midi - 69) / 12.0)))))
    lines.append("worst tuning error over the instruments' ranges: %.1f cents" % worst)
    return "\n".join(lines)


def main(argv):
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("-o", "--output", default=DEFAULT_OUTPUT)
    parser.add_argument("--score", default=DEFAULT_SCORE)
    parser.add_argument("--report", action="store_true", help="print sizes, length and tuning")
    parser.add_argument("--solo", type=int, action="append", default=[], metavar="CHANNEL",
                        help="keep only this channel (repeatable); for listening to one part")
    args = parser.parse_args(argv)
    muted = [ch for ch in range(CHANNELS) if args.solo and ch not in args.solo]
    try:
        image, instruments, order, patterns = build_module(args.score, muted)
    except ScoreError as e:
        print("compose.py: %s" % e, file=sys.stderr)
        return 1
    if len(image) > 65536:
        print("compose.py: module is %d bytes, more than 64 KiB" % len(image), file=sys.stderr)
        return 1
    tmp = args.output + ".tmp"
    with open(tmp, "wb") as f:
        f.write(image)
    os.replace(tmp, args.output)
    if args.report:
        print(report(image, instruments, order, patterns))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
