"""-w: the masks of x, e, l, t and d as patterns with '*' and '?'."""

import re
import unittest

from ondrell_cli import CliTestCase, progress
from pak_format import Entry, build, parse

NAMES = [
    b"readme.txt",
    b"what?.txt",
    b"sounds\\boom.wav",
    b"sounds\\Jump.WAV",
    b"sounds\\music\\theme.wav",
    b"sounds\\music\\theme.ogg",
    b"data\\sounds\\far.wav",
    b"maps\\level1.map",
    b"maps\\level10.map",
    b"wav",
]


class Patterns(CliTestCase):
    def setUp(self):
        super().setUp()
        self.write("game.pak", build([Entry(name, name * 3) for name in NAMES]))

    def listed(self, *args):
        result = self.run_program("l", *args)
        self.assertEqual(result.status, 0, result.out)
        return re.findall(r"^ +\d+ (.*)$", result.body, re.M)

    def test_selection_by_patterns(self):
        # (switches, masks, names listed)
        cases = [
            (["-w"], ["*.wav"], ["sounds\\boom.wav", "sounds\\Jump.WAV", "sounds\\music\\theme.wav",
                                 "data\\sounds\\far.wav"]),
            (["-W"], ["JUMP.wav"], ["sounds\\Jump.WAV"]),
            (["-w"], ["sounds\\*.wav"], ["sounds\\boom.wav", "sounds\\Jump.WAV"]),
            (["-w"], ["sounds\\*\\*.wav"], ["sounds\\music\\theme.wav"]),
            (["-w"], ["*\\sounds\\*"], ["data\\sounds\\far.wav"]),
            (["-w"], ["level?.map"], ["maps\\level1.map"]),
            (["-w"], ["level??.map", "readme.*"], ["readme.txt", "maps\\level10.map"]),
            # A pattern of a directory takes everything below it, at any depth
            # without a backslash, from the start with one.
            (["-w"], ["mus*"], ["sounds\\music\\theme.wav", "sounds\\music\\theme.ogg"]),
            (["-w"], ["sounds"], NAMES[2:7]),  # data\sounds too
            (["-w"], ["sounds\\music"], ["sounds\\music\\theme.wav", "sounds\\music\\theme.ogg"]),
            (["-w"], ["s*s\\m?sic"], ["sounds\\music\\theme.wav", "sounds\\music\\theme.ogg"]),
            (["-w"], ["wav"], ["wav"]),
            (["-w"], ["what?.txt"], ["what?.txt"]),
            (["-w"], ["what??.txt"], []),
            (["-w"], ["*"], NAMES),
            (["-w"], ["sounds\\*.wav\\x"], []),
            # Without the switch: names and directories as they stand; '?' is
            # a character like any other.
            ([], ["*.wav"], []),
            ([], ["what?.txt"], ["what?.txt"]),
            ([], ["sounds"], NAMES[2:6]),
            ([], ["level?.map"], []),
        ]
        for switches, masks, expected in cases:
            with self.subTest(switches=switches, masks=masks):
                expected = [n.decode() if isinstance(n, bytes) else n for n in expected]
                self.assertEqual(self.listed(*switches, "game.pak", *masks),
                                 [n.decode() for n in NAMES if n.decode() in expected])

    def test_list_files_hold_patterns(self):
        self.write("sel.lst", b"*.ogg\r\nmaps\\level1?.map\r\n")
        self.assertEqual(self.listed("-w", "game.pak", "@sel.lst"),
                         ["sounds\\music\\theme.ogg", "maps\\level10.map"])

    def test_extract_test_and_delete_take_patterns(self):
        result = self.run_program("x", "-w", "game.pak", "sounds\\*.wav", "out/")
        self.assertEqual(result.status, 0, result.out)
        self.assertEqual(self.tree(self.dir / "out"), ["sounds/", "sounds/Jump.WAV", "sounds/boom.wav"])

        result = self.run_program("e", "-w", "game.pak", "theme.*", "flat/")
        self.assertEqual(self.tree(self.dir / "flat"), ["theme.ogg", "theme.wav"])

        result = self.run_program("t", "-w", "game.pak", "*.map")
        self.assertIn(progress("maps\\level1.map") + " Ok.\n" + progress("maps\\level10.map") + " Ok.\n",
                      result.body)
        self.assertIn("\nTotal files: 2\n", result.body)

        # d names every entry it removes, and counts them.
        result = self.run_program("d", "-w", "game.pak", "*.WAV", "level1?.*")
        self.assertEqual(result.status, 0, result.out)
        removed = [b"sounds\\boom.wav", b"sounds\\Jump.WAV", b"sounds\\music\\theme.wav",
                   b"data\\sounds\\far.wav", b"maps\\level10.map"]
        self.assertEqual(result.body, "Deleting from 'game.pak':\n\n"
                         + "".join(progress(n.decode()) + "Deleted.\n" for n in removed)
                         + "\nTotal files: 5\n\n")
        self.assertEqual([e.name for e in parse(self.read("game.pak"))], [n for n in NAMES if n not in removed])

    def test_delete_without_the_switch_takes_names_only(self):
        result = self.run_program("d", "game.pak", "*.wav", "what?.txt")
        self.assertEqual(result.body, "Deleting from 'game.pak':\n\n\nTotal files: 2\n\n")
        self.assertEqual([e.name for e in parse(self.read("game.pak"))], [n for n in NAMES if n != b"what?.txt"])


if __name__ == "__main__":
    unittest.main()
