#!/usr/bin/env python3
"""Unit tests of the tune's composer (tools/composer/compose.py)."""
import math
import os
import sys
import tempfile
import unittest

ROOT = os.path.normpath(os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", ".."))
sys.path.insert(0, os.path.join(ROOT, "tools", "composer"))
import compose  # noqa: E402


def loader_grid_index(period):
    """The loader's rule, evaluated in double precision as an independent oracle."""
    w = 8 + 96 * math.log2(856 / period)
    return math.ceil(w) - 1 if w > 0 else math.floor(w) + 1


class PitchGrid(unittest.TestCase):
    def test_grid_index_agrees_with_the_loader_for_every_period_that_is_a_note(self):
        for period in range(1, 914):
            self.assertEqual(compose.grid_index_of_period(period), loader_grid_index(period), period)
        for period, index in [(1, 943), (107, 295), (428, 103), (762, 24), (808, 15),
                              (856, 7), (862, 7), (863, 6), (900, 1), (901, 0), (913, 0)]:
            self.assertEqual(compose.grid_index_of_period(period), index, period)

    def test_every_grid_step_that_a_cell_can_name_gets_a_period_that_decodes_to_it(self):
        reachable = {loader_grid_index(p) for p in range(1, 914)}
        for index in range(296):
            period = compose.cell_period(index)
            if index in reachable:
                self.assertIsNotNone(period, index)
                self.assertEqual(loader_grid_index(period), index)
            else:
                self.assertIsNone(period, index)
        self.assertEqual(compose.cell_period(8), 855)  # 856 itself decodes one step low

    def test_mixer_step_truncates_like_the_mixer(self):
        for period, step in [(856, 97), (428, 194), (108, 769)]:
            self.assertEqual(compose.mixer_step(period), step, period)

    def test_tuned_notes_sound_within_ten_cents(self):
        instruments = compose.build_instruments()
        for name in ("bass", "lead", "chord"):
            inst = instruments[name]
            for midi in range(inst.base - 12, inst.base + 24):
                index = compose.tuned_index(midi, inst.cycle, inst.base)
                freq = float(compose.byte_rate(index)) / inst.cycle
                cents = 1200 * math.log2(freq / (440 * 2 ** ((midi - 69) / 12)))
                self.assertLess(abs(cents), 10.0, (name, midi, index))


class Synthesis(unittest.TestCase):
    def test_own_sine_matches_the_library_sine(self):
        for i in range(-200, 201):
            t = i / 97.0
            self.assertAlmostEqual(compose.sin_turns(t), math.sin(2 * math.pi * t), delta=1e-7)

    def test_looped_instruments_wrap_without_a_jump(self):
        # The byte after the loop end is the loop start: the step there must be
        # no larger than the steps inside the loop.
        for inst in compose.build_instruments().values():
            if inst.loop_start is None:
                self.assertLess(abs(self.signed(inst.data[-1])), 8, inst.name)  # one-shots end near zero
                continue
            loop = [self.signed(b) for b in inst.data[inst.loop_start:]]
            inner = max(abs(loop[i + 1] - loop[i]) for i in range(len(loop) - 1))
            self.assertLessEqual(abs(loop[0] - loop[-1]), inner, inst.name)

    @staticmethod
    def signed(b):
        return b - 256 if b > 127 else b


class Score(unittest.TestCase):
    HEAD = "channel 0 drums kick\nchannel 1 bass bass\nchannel 2 chord chord\nchannel 3 lead lead\n"

    def compose_text(self, text):
        with tempfile.TemporaryDirectory() as tmp:
            path = os.path.join(tmp, "t.score")
            with open(path, "w") as f:
                f.write(self.HEAD + text)
            return compose.build_module(path)

    def test_a_small_score_becomes_cells(self):
        image, _, order, _ = self.compose_text(
            "bar b G#1 . . . . . . . . . . . . . . .  # a sharp is not a comment\n"
            "pattern p\n  bass $b*4\n  lead A-4:443 = .:C20 ~C-5:304\n  drums K\norder p p\n")
        self.assertEqual(image[950], 2)
        self.assertEqual(image[1080:1084], b"M.K.")
        cell = lambda row, ch: image[1084 + row * 16 + ch * 4:1084 + row * 16 + ch * 4 + 4]
        lead = compose.build_instruments()["lead"]
        self.assertEqual(cell(0, 3)[2], (lead.slot << 4) | 4)   # sample and vibrato
        self.assertEqual(cell(1, 3)[2:], bytes([0x04, 0x43]))   # '=' repeats the effect
        self.assertEqual(cell(2, 3)[:2], b"\0\0")               # effect only
        self.assertEqual(cell(3, 3)[0] & 0xF0, 0)               # tied: no sample number
        self.assertEqual(cell(3, 3)[2:], bytes([0x03, 0x04]))
        self.assertNotEqual(cell(0, 1)[:2], b"\0\0")            # G#1 is a note
        self.assertNotEqual(cell(48, 1)[:2], b"\0\0")           # the bar repeated four times

    def test_mistakes_in_the_score_are_reported(self):
        cases = [
            ("bar b A-4 . .\npattern p\n  lead $b*21\norder p\n", "needs 64"),
            ("pattern p\n  lead $nope\norder p\n", "unknown bar"),
            ("pattern p\n  lead = .:D00\norder p\n", "no effect before"),
            ("pattern p\n  lead H-4 .:D00\norder p\n", "cannot read"),
            ("pattern p\n  lead A-4:4x3 .:D00\norder p\n", "not hex"),
            ("pattern p\n  bass A-4@kick .:D00\norder p\n", "is a drum"),
            ("pattern p\n  lead A-4 .:D00\norder q\n", "unknown pattern"),
        ]
        for text, message in cases:
            with self.assertRaises(compose.ScoreError, msg=text) as caught:
                self.compose_text(text)
            self.assertIn(message, str(caught.exception))

    def test_a_break_may_end_a_pattern_early(self):
        image, _, _, _ = self.compose_text("pattern p\n  lead A-4 . . .:D00\norder p\n")
        self.assertEqual(image[1084 + 3 * 16 + 14:1084 + 3 * 16 + 16], bytes([0x0D, 0x00]))


if __name__ == "__main__":
    unittest.main()
