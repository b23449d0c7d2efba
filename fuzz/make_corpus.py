#!/usr/bin/env python3
"""Writes the fuzzer's seed corpus into fuzz/corpus/player (run from the repository root).

Seeds: the carried tune, modules of every layout that use every effect with
varied parameters, odd sample headers (loops past the end, zero-length loops,
empty samples), and images that need a repair: pattern or sample data cut
short, sample numbers above the slots, a song length above 128, default
volumes above 64.
"""
import os
import struct

# The 36 periods of the three octaves at finetune 0.
PERIODS = [856, 808, 762, 720, 678, 640, 604, 570, 538, 508, 480, 453,
           428, 404, 381, 360, 339, 320, 302, 285, 269, 254, 240, 226,
           214, 202, 190, 180, 170, 160, 151, 143, 135, 127, 120, 113]


def lcg(seed):
    while True:
        seed = (seed * 1103515245 + 12345) & 0x7FFFFFFF
        yield seed >> 8


def build(tag, headers, channels, patterns, seed, max_sample=5, volumes=(0, 64, 40, 20), song_length=None,
          finetunes=True):
    rnd = lcg(seed)
    samples = []
    for s in range(4):
        length = [0, 64, 300, 1000][s]
        data = bytes(next(rnd) & 0xFF for _ in range(length))
        loops = [(0, 1), (8, 28), (100, 250), (480, 0)][s]  # words
        samples.append((data, next(rnd) % 16 if finetunes else 0, volumes[s], loops))
    out = b"fuzz seed".ljust(20, b"\0")
    for slot in range(headers):
        if slot < len(samples):
            data, fine, vol, (ls, ll) = samples[slot]
            out += b"s".ljust(22, b"\0") + struct.pack(">HBBHH", len(data) // 2, fine, vol, ls, ll)
        else:
            out += b"\0" * 22 + struct.pack(">HBBHH", 0, 0, 0, 0, 1)
    out += bytes([patterns if song_length is None else song_length, 0]) + bytes(list(range(patterns)) + [0] * (128 - patterns))
    if headers == 31:
        out += tag
    for _ in range(patterns * 64 * channels):
        r = next(rnd)
        sample = r % (max_sample + 1) if r % 3 == 0 else 0
        period = PERIODS[r % 36] if r % 2 == 0 else 0
        effect = (r >> 6) % 16
        param = (r >> 10) & 0xFF
        if effect == 0xF and param < 32 and param > 8:
            param = 6
        out += bytes([(sample & 0xF0) | (period >> 8), period & 0xFF, ((sample & 0x0F) << 4) | effect, param])
    return out + b"".join(s[0] for s in samples)


def clean(tag=b"M.K.", loops=False):
    """A module both ways play alike (notes on both pitch grids, effects whose
    rules agree), or, with loops, one that leans on E6x, EEx and Dxx."""
    header = b"clean seed".ljust(20, b"\0")
    header += b"s".ljust(22, b"\0") + struct.pack(">HBBHH", 1000, 0, 50, 100, 800)
    header += (b"\0" * 22 + struct.pack(">HBBHH", 0, 0, 0, 0, 1)) * 30
    header += bytes([2, 127]) + bytes([0, 1] + [0] * 126) + tag
    notes = [453, 381, 320, 508, 339, 762, 254, 190]
    effects = [(0x4, 0x43), (0xA, 0x02), (0x7, 0x34), (0x0, 0x37), (0xC, 0x20), (0x9, 0x03), (0x2, 0x04),
               (0x1, 0x08), (0xE, 0xC2), (0xF, 0x03), (0xE, 0xA3), (0xE, 0xB1)]
    if loops:
        effects += [(0xE, 0x60), (0xE, 0x62), (0xE, 0xE1), (0xD, 0x10), (0xB, 0x01)]
    cells = b""
    for i in range(2 * 64 * 4):
        if i % 5 == 0:
            e, p = effects[(i // 5) % len(effects)]
            period = notes[(i // 5) % len(notes)]
            cells += bytes([period >> 8, period & 0xFF, 0x10 | e, p])
        else:
            cells += b"\0\0\0\0"
    return header + cells + bytes((i * 7) & 0x7F for i in range(2000))


def main():
    folder = os.path.join("fuzz", "corpus", "player")
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join("assets", "brimora.mod"), "rb") as f:
        carried = f.read()
    whole = build(b"M.K.", 31, 4, 2, 5)
    seeds = {
        "carried.mod": carried,
        "effects-4ch.mod": build(b"M.K.", 31, 4, 2, 1),
        "effects-8ch.mod": build(b"8CHN", 31, 8, 1, 2),
        "effects-6ch.mod": build(b"6CHN", 31, 6, 1, 3),
        "effects-15-samples.mod": build(b"", 15, 4, 2, 4),
        "repair-patterns-cut.mod": whole[:1084 + 1500],
        "repair-samples-cut.mod": whole[:len(whole) - 700],
        "repair-sample-numbers.mod": build(b"M.K.", 31, 4, 2, 6, max_sample=255),
        "repair-song-length.mod": build(b"FLT4", 31, 4, 2, 7, song_length=200),
        "loud-volumes.mod": build(b"M.K.", 31, 4, 1, 8, volumes=(255, 65, 80, 127)),
        "clean.mod": clean(),
        "loops.mod": clean(loops=True),
        "tag-m!k!.mod": clean(b"M!K!"),
        "flt8.mod": build(b"FLT8", 31, 4, 4, 9),
        # 8 channels tagged M.K., as Mod's Grave writes them.
        "mk-8ch.mod": build(b"M.K.", 31, 8, 2, 10, volumes=(0, 64, 64, 64), finetunes=False),
        "trailing.mod": clean() + bytes(range(256)) * 12,
    }
    for name, data in seeds.items():
        with open(os.path.join(folder, name), "wb") as f:
            f.write(data)
        print(name, len(data))


if __name__ == "__main__":
    main()
