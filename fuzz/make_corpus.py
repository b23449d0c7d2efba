#!/usr/bin/env python3
"""Writes the fuzzer's seed corpus into fuzz/corpus/player (run from the repository root).

Seeds: the placeholder module, an 8-channel module and a 15-sample module that
use every effect with varied parameters, and odd sample headers (loops past the
end, zero-length loops, empty samples).
"""
import os
import struct
import sys

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "tools", "modplay"))
import make_placeholder_module as placeholder  # noqa: E402


def lcg(seed):
    while True:
        seed = (seed * 1103515245 + 12345) & 0x7FFFFFFF
        yield seed >> 8


def build(tag, headers, channels, patterns, seed):
    rnd = lcg(seed)
    samples = []
    for s in range(4):
        length = [0, 64, 300, 1000][s]
        data = bytes(next(rnd) & 0xFF for _ in range(length))
        loops = [(0, 1), (8, 28), (100, 250), (480, 0)][s]  # words
        samples.append((data, next(rnd) % 16, [0, 64, 40, 20][s], loops))
    out = b"fuzz seed".ljust(20, b"\0")
    for slot in range(headers):
        if slot < len(samples):
            data, fine, vol, (ls, ll) = samples[slot]
            out += b"s".ljust(22, b"\0") + struct.pack(">HBBHH", len(data) // 2, fine, vol, ls, ll)
        else:
            out += b"\0" * 22 + struct.pack(">HBBHH", 0, 0, 0, 0, 1)
    out += bytes([patterns, 0]) + bytes(list(range(patterns)) + [0] * (128 - patterns))
    if headers == 31:
        out += tag
    for _ in range(patterns * 64 * channels):
        r = next(rnd)
        sample = r % 6 if r % 3 == 0 else 0
        period = placeholder.PERIODS[r % 36] if r % 2 == 0 else 0
        effect = (r >> 6) % 16
        param = (r >> 10) & 0xFF
        if effect == 0xF and param < 32 and param > 8:
            param = 6
        out += bytes([(sample & 0xF0) | (period >> 8), period & 0xFF, ((sample & 0x0F) << 4) | effect, param])
    return out + b"".join(s[0] for s in samples)


def main():
    folder = os.path.join("fuzz", "corpus", "player")
    os.makedirs(folder, exist_ok=True)
    seeds = {
        "placeholder.mod": placeholder.module(),
        "effects-4ch.mod": build(b"M.K.", 31, 4, 2, 1),
        "effects-8ch.mod": build(b"8CHN", 31, 8, 1, 2),
        "effects-6ch.mod": build(b"6CHN", 31, 6, 1, 3),
        "effects-15-samples.mod": build(b"", 15, 4, 2, 4),
    }
    for name, data in seeds.items():
        with open(os.path.join(folder, name), "wb") as f:
            f.write(data)
        print(name, len(data))


if __name__ == "__main__":
    main()
