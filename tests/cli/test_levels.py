"""-m1 to -m9 on a small set of mixed files: the header of every stream names
the level as zlib's does, each level packs the set no larger than the level
below it, and no larger than zlib at that level (with 0.1 % to spare)."""

import math
import random
import struct
import unittest
import zlib

from ondrell_cli import CliTestCase
from pak_format import parse


def prose(size, seed):
    rng = random.Random(seed)
    words = ["".join(rng.choice("etaoinshrdlucmfwypvbgk") for _ in range(rng.randint(1, 9))) for _ in range(600)]
    out = []
    while sum(map(len, out)) < size:
        out.append(" ".join(rng.choices(words, k=rng.randint(3, 14))).capitalize() + ".\n")
    return "".join(out).encode()[:size]


def sound(frames, seed):
    """16-bit stereo samples of a few decaying notes with a little noise."""
    rng = random.Random(seed)
    out = bytearray()
    for i in range(frames):
        t = i / 22050
        value = sum(math.sin(2 * math.pi * note * t) for note in (110, 165, 220, 330)) / 4
        left = int((value * math.exp(-3 * (t % 1)) + rng.uniform(-0.02, 0.02)) * 20000)
        out += struct.pack("<hh", left, left // 2)
    return bytes(out)


def records(count, seed):
    """A game's table: an id, a name in a fixed field, flags and small numbers."""
    rng = random.Random(seed)
    names = [b"old sword", b"iron shield", b"potion", b"rusty key", b"elven bow", b"torch"]
    return b"".join(struct.pack("<I32s4B8x", 1000 + i, rng.choice(names), rng.choice((1, 17)), 0,
                                rng.randrange(100), rng.randrange(50)) for i in range(count))


def random_words(size, vocabulary, seed):
    """Words of a small vocabulary in random order, eight a line."""
    rng = random.Random(seed)
    syllables = [c + v for c in "bdfgklmnprst" for v in "aeiou"]
    words = ["".join(rng.choice(syllables) for _ in range(rng.randint(2, 3))) for _ in range(vocabulary)]
    lines, length = [], 0
    while length < size:
        lines.append(" ".join(rng.choice(words) for _ in range(8)))
        length += len(lines[-1]) + 1
    return ("\n".join(lines) + "\n").encode()[:size]


def mixed_files():
    noise = random.Random(7).randbytes(90000)
    text = prose(90000, 8)
    halves = b"".join(noise[at:at + 4096] if at // 4096 % 2 else text[at:at + 4096] for at in range(0, 90000, 4096))
    return {
        "short.txt": prose(300, 1),
        "note.txt": prose(3000, 2),
        "readme.txt": prose(20000, 3),
        "story.txt": prose(150000, 4),
        "noise.bin": noise,
        "halves.dat": halves,
        "items.tbl": records(3000, 5),
        "theme.wav": sound(40000, 6),
        "tiny.bin": bytes(range(200)),
    }


class Levels(CliTestCase):
    def test_headers_name_the_level_and_each_level_packs_no_larger_than_the_one_below(self):
        files = mixed_files()
        for name, data in files.items():
            self.write(name, data)
        previous = None
        for level in range(1, 10):
            with self.subTest(level=level):
                result = self.run_program("a", "-m%d" % level, "set%d.pak" % level, *files)
                self.assertEqual(result.status, 0, result.out)
                entries = parse(self.read("set%d.pak" % level))
                self.assertEqual(sorted(e.name.decode() for e in entries), sorted(files))
                zlib_header = zlib.compress(b"", level)[:2]
                for entry in entries:
                    self.assertEqual(entry.flag, 1)
                    self.assertEqual(entry.data, files[entry.name.decode()])
                    self.assertEqual(entry.stored[:2], zlib_header, entry.name)
                ours = sum(len(e.stored) for e in entries)
                zlibs = sum(len(zlib.compress(data, level)) for data in files.values())
                self.assertLessEqual(ours * 1000, zlibs * 1001, "%d bytes against zlib's %d" % (ours, zlibs))
                if previous is not None:
                    self.assertLessEqual(ours, previous, "larger than the level below")
                previous = ours

    def test_text_of_few_words_packs_no_larger_than_zlib_at_the_guarded_levels(self):
        # libdeflate's lazy matching packs such text several % larger than
        # zlib's at the same level; levels 2 to 4 ask zlib too.
        files = {"words.txt": random_words(100000, 8, 21)}
        for name, data in files.items():
            self.write(name, data)
        for level in range(2, 5):
            with self.subTest(level=level):
                result = self.run_program("a", "-m%d" % level, "words%d.pak" % level, *files)
                self.assertEqual(result.status, 0, result.out)
                for entry in parse(self.read("words%d.pak" % level)):
                    data = files[entry.name.decode()]
                    self.assertEqual(entry.data, data)
                    self.assertLessEqual(len(entry.stored), len(zlib.compress(data, level)), entry.name)


if __name__ == "__main__":
    unittest.main()
