#!/usr/bin/env python3
"""Writes a small placeholder module (31-sample layout, tag M.K., 4 channels).

It stands in for the carried tune until the real one exists, and serves the
tests, the benchmark and the fuzzer's seed corpus. Everything is synthesized
here, deterministically. Run from the repository root:
    python3 tools/modplay/make_placeholder_module.py assets/brimora.mod
"""
import math
import struct
import sys

# Periods at finetune 0 for C-1 .. B-3.
PERIODS = [856, 808, 762, 720, 678, 640, 604, 570, 538, 508, 480, 453,
           428, 404, 381, 360, 339, 320, 302, 285, 269, 254, 240, 226,
           214, 202, 190, 180, 170, 160, 151, 143, 135, 127, 120, 113]
NAMES = ["C-", "C#", "D-", "D#", "E-", "F-", "F#", "G-", "G#", "A-", "A#", "B-"]


def period(note):
    """note like 'C-2' -> period."""
    octave = int(note[2])
    return PERIODS[(octave - 1) * 12 + NAMES.index(note[:2])]


def to_bytes(values):
    return bytes((max(-128, min(127, int(round(v)))) & 0xFF) for v in values)


def samples():
    out = []
    # 1: bass, a soft square over one 64-byte cycle, looped whole.
    bass = [(-1) ** (i // 32) * 90 * (1 - 0.3 * (i % 32) / 32) for i in range(64)]
    out.append(("bass", to_bytes(bass), 0, 48, 0, 64))
    # 2: lead, a saw of 32 bytes per cycle with a 64-byte attack, loop on the cycle.
    lead = [100 * (1 - (i % 32) / 16.0) * (min(1.0, 0.4 + i / 64.0)) for i in range(96)]
    out.append(("lead", to_bytes(lead), 0, 40, 64, 32))
    # 3: kick, a falling sine that plays once.
    kick, phase = [], 0.0
    for i in range(1200):
        phase += 0.25 * math.exp(-i / 300.0) + 0.02
        kick.append(120 * math.sin(phase) * math.exp(-i / 500.0))
    out.append(("kick", to_bytes(kick), 0, 64, 0, 2))
    # 4: hat, short noise from a fixed LCG, plays once; finetune -1.
    seed, hat = 12345, []
    for i in range(600):
        seed = (seed * 1103515245 + 12345) & 0x7FFFFFFF
        hat.append(((seed >> 16) % 200 - 100) * math.exp(-i / 120.0))
    out.append(("hat", to_bytes(hat), 15, 32, 0, 2))
    return out


def cell(sample=0, note=None, effect=0, param=0):
    p = period(note) if note else 0
    return bytes([(sample & 0xF0) | (p >> 8), p & 0xFF, ((sample & 0x0F) << 4) | effect, param])


def patterns():
    pats = []
    bassline = ["C-1", "C-1", "G-1", "A#1"]
    chords = [("C-2", 0x37), ("A-1", 0x37), ("F-1", 0x47), ("G-1", 0x47)]
    for variant in range(3):
        rows = []
        for r in range(64):
            bar = r // 16
            c0 = cell()
            if r % 8 == 0:
                c0 = cell(3, "C-2")
            elif r % 4 == 2:
                c0 = cell(4, "C-3")
            c1 = cell()
            if r % 4 == 0:
                c1 = cell(1, bassline[bar], 0xC, 0x30 if r % 8 else 0x40)
            elif r % 4 == 2:
                c1 = cell(0, None, 0xA, 0x02)
            c2 = cell()
            if r % 16 == 0:
                note, arp = chords[bar]
                c2 = cell(2, note, 0x0, arp)
            elif r % 16 in (4, 8, 12):
                c2 = cell(0, None, 0x0, chords[bar][1])
            c3 = cell()
            if variant == 1 and r % 8 == 4:
                c3 = cell(2, ["E-2", "G-2", "C-3", "D-3"][bar], 0x4, 0x46)
            elif variant == 2 and r % 16 == 0:
                c3 = cell(2, "G-2", 0x0, 0)
            elif variant == 2 and r % 16 == 8:
                c3 = cell(0, "C-3", 0x3, 0x08)
            elif variant == 2 and r % 16 == 12:
                c3 = cell(0, None, 0x7, 0x48)
            if r == 0 and variant == 0:
                c3 = cell(0, None, 0xF, 0x06)
            rows.append(c0 + c1 + c2 + c3)
        pats.append(b"".join(rows))
    return pats


def module():
    smp = samples()
    head = b"brimora placeholder".ljust(20, b"\0")
    for slot in range(31):
        if slot < len(smp):
            name, data, fine, vol, ls, ll = smp[slot]
            head += name.encode().ljust(22, b"\0")
            head += struct.pack(">HBBHH", len(data) // 2, fine, vol, ls // 2, ll // 2)
        else:
            head += b"\0" * 22 + struct.pack(">HBBHH", 0, 0, 0, 0, 1)
    order = [0, 1, 2, 1]
    head += bytes([len(order), 127]) + bytes(order + [0] * (128 - len(order))) + b"M.K."
    body = b"".join(patterns())
    data = b"".join(s[1][: len(s[1]) // 2 * 2] for s in smp)
    return head + body + data


if __name__ == "__main__":
    image = module()
    with open(sys.argv[1] if len(sys.argv) > 1 else "brimora.mod", "wb") as f:
        f.write(image)
    print(f"{len(image)} bytes")
