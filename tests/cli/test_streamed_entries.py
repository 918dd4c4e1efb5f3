"""Entries too large to be held whole (above 4 MiB of data or of stream):
"t", "x" and "e" unpack them as a stream, with the same outcomes, lines and
files as an entry loaded whole, on one processor and on several. A stream
found damaged only after some of its data was written leaves no file of its
own and replaces none."""

import random
import struct
import unittest
import zlib

from ondrell_cli import CORRUPTED, CliTestCase, lines
from pak_format import Entry, build

MIB = 1 << 20
OK, CRC, TEST_OK, TEST_CRC = "Ok.\n", "CRC error!\n", " Ok.\n", " CRC error!\n"
REFUSED = "\n<- Couldn't create this file!\n"
QUESTION = "\n<- This file already exists. Overwrite ([Y]es, [N]o, [A]lways, n[E]ver)? "


def large_text(size, seed):
    rng = random.Random(seed)
    words = [bytes(rng.choice(b"abcdefghij") for _ in range(rng.randint(2, 9))) for _ in range(3000)]
    out = bytearray()
    while len(out) < size:
        out += b" ".join(rng.choices(words, k=12)) + b".\n"
    return bytes(out[:size])


BIG = large_text(9 * MIB + 12345, 1)
STREAM = zlib.compress(BIG, 6)


def with_adler(stream, value):
    return stream[:-4] + struct.pack(">I", value)


def middle_damaged(stream):
    damaged = bytearray(stream)
    for at in range(len(damaged) // 2, len(damaged) // 2 + 64):
        damaged[at] ^= 0x5A
    return bytes(damaged)


# Name, stream and size of a large entry whose data turns out bad only
# once much of it has been inflated.
DAMAGED = [
    ("adler", with_adler(STREAM, zlib.adler32(BIG) ^ 1), len(BIG)),
    ("middle", middle_damaged(STREAM), len(BIG)),
    ("short", STREAM, len(BIG) + 1),
    ("long", STREAM, len(BIG) - 1),
    ("cut", STREAM[:len(STREAM) * 3 // 4], len(BIG)),
]


class StreamedEntries(CliTestCase):
    def test_sound_large_entries_agree_with_small_ones_on_any_processor_count(self):
        small = b"small entry " * 100
        stored = large_text(5 * MIB, 2)
        self.write("game.pak", build([Entry(b"a.txt", small, flag=1), Entry(b"big\\deflated.txt", BIG, flag=1),
                                      Entry(b"b.txt", small), Entry(b"big\\stored.txt", stored),
                                      Entry(b"c.txt", small, flag=1)]))
        names = ["a.txt", "big\\deflated.txt", "b.txt", "big\\stored.txt", "c.txt"]
        for one_processor in (True, False):
            with self.subTest(one_processor=one_processor):
                tested = self.run_program("t", "game.pak", one_processor=one_processor)
                self.assertIn(lines(*[(name, TEST_OK) for name in names]) + "\nTotal files: 5\n\n", tested.body)
                for command, files in (("x", ["a.txt", "b.txt", "big/", "big/deflated.txt", "big/stored.txt",
                                              "c.txt"]),
                                       ("e", ["a.txt", "b.txt", "c.txt", "deflated.txt", "stored.txt"])):
                    out = f"{command}{int(one_processor)}"
                    result = self.run_program(command, "game.pak", out + "/", one_processor=one_processor)
                    self.assertEqual(result.status, 0, result.out)
                    self.assertIn(lines(*[(name, OK) for name in names]) + "\nTotal files: 5\n\n", result.body)
                    self.assertEqual(self.tree(self.dir / out), files)
                    prefix = "big/" if command == "x" else ""
                    self.assertEqual(self.read(f"{out}/{prefix}deflated.txt"), BIG)
                    self.assertEqual(self.read(f"{out}/{prefix}stored.txt"), stored)

    def test_beside_the_largest_directory_less_is_unpacked_whole_with_the_same_outcomes(self):
        # 65,600 entries, most named with 259 bytes: the read-ahead's budget
        # shrinks by what the directory takes, and entries of 1 to 4 MiB,
        # held whole beside a small directory, come as streams.
        rng = random.Random(3)
        sound = {b"big\\random.bin": rng.randbytes(1400 * 1024), b"big\\text.txt": large_text(3 * MIB, 4),
                 b"big\\stored.bin": rng.randbytes(4 * MIB - 100)}
        damaged = large_text(2 * MIB, 5)
        entries = [Entry(b"big\\random.bin", sound[b"big\\random.bin"], flag=1),
                   Entry(b"big\\text.txt", sound[b"big\\text.txt"], flag=1),
                   Entry(b"big\\damaged.txt", damaged, flag=1,
                         stream=with_adler(zlib.compress(damaged), zlib.adler32(damaged) ^ 1)),
                   Entry(b"big\\stored.bin", sound[b"big\\stored.bin"])]
        entries += [Entry(b"%05d" % index + b"n" * 254) for index in range(65600 - len(entries))]
        self.write("game.pak", build(entries))
        outcomes = [("big\\random.bin", 0), ("big\\text.txt", 0), ("big\\damaged.txt", 1), ("big\\stored.bin", 0)]
        for one_processor in (True, False):
            with self.subTest(one_processor=one_processor):
                tested = self.run_program("t", "game.pak", "big", one_processor=one_processor)
                self.assertIn(lines(*[(name, (TEST_OK, TEST_CRC)[bad]) for name, bad in outcomes])
                              + "\nTotal files: 4\n\n", tested.body)
                out = f"x{int(one_processor)}"
                result = self.run_program("x", "game.pak", "big", out + "/", one_processor=one_processor)
                self.assertEqual(result.status, 0, result.out)
                self.assertIn(lines(*[(name, (OK, CRC)[bad]) for name, bad in outcomes]), result.body)
                self.assertEqual(self.tree(self.dir / out), ["big/", "big/random.bin", "big/stored.bin",
                                                             "big/text.txt"])
                for name, data in sound.items():
                    self.assertEqual(self.read(f"{out}/" + name.decode().replace("\\", "/")), data)

    def test_damaged_large_entries_leave_no_file_and_replace_none(self):
        entries = [Entry(b"before.txt", b"before", flag=1)]
        entries += [Entry(b"%s.bin" % name.encode(), flag=1, stream=stream, size=size)
                    for name, stream, size in DAMAGED]
        entries += [Entry(b"after.txt", b"after")]
        self.write("game.pak", build(entries))
        names = [name + ".bin" for name, _, _ in DAMAGED]
        for one_processor in (True, False):
            with self.subTest(command="t", one_processor=one_processor):
                result = self.run_program("t", "game.pak", one_processor=one_processor)
                self.assertEqual(result.status, 0, result.out)
                self.assertIn(lines(("before.txt", TEST_OK), *[(name, TEST_CRC) for name in names],
                                    ("after.txt", TEST_OK)) + "\nTotal files: 7\n\n", result.body)
            for command in ("x", "e"):
                with self.subTest(command=command, one_processor=one_processor):
                    # Over existing files too: none of them is touched.
                    out = f"{command}{int(one_processor)}"
                    for name in names:
                        self.write(f"{out}/old/{name}", b"old " + name.encode())
                    self.write(f"{out}/new/keep", b"")
                    for switches, directory in (([], "new"), (["-o", "-y"], "old")):
                        result = self.run_program(command, *switches, "game.pak", f"{out}/{directory}/",
                                                  one_processor=one_processor)
                        self.assertEqual(result.status, 0, result.out)
                        self.assertIn(lines(("before.txt", OK), *[(name, CRC) for name in names],
                                            ("after.txt", OK)) + CORRUPTED + "\nTotal files: 7\n\n", result.body)
                    self.assertEqual(self.tree(self.dir / out / "new"), ["after.txt", "before.txt", "keep"])
                    for name in names:
                        self.assertEqual(self.read(f"{out}/old/{name}"), b"old " + name.encode())
                    self.assertEqual(sorted(self.tree(self.dir / out / "old")),
                                     sorted(names + ["after.txt", "before.txt"]))
        telling = self.run_program("t", "-s", "game.pak")
        self.assertEqual(telling.status, 10, telling.out)

    def test_an_existing_file_tells_a_data_error_first_then_the_refusal(self):
        self.write("game.pak", build([Entry(b"bad.bin", flag=1, stream=DAMAGED[0][1], size=DAMAGED[0][2]),
                                      Entry(b"good.bin", BIG, flag=1)]))
        self.write("out/bad.bin", b"old bad")
        self.write("out/good.bin", b"old good")
        result = self.run_program("x", "game.pak", "out/")
        self.assertIn(lines(("bad.bin", CRC), ("good.bin", REFUSED)) + CORRUPTED, result.body)
        self.assertEqual(self.tree(self.dir / "out"), ["bad.bin", "good.bin"])
        self.assertEqual(self.read("out/good.bin"), b"old good")

    def test_the_question_comes_once_the_data_is_whole(self):
        self.write("game.pak", build([Entry(b"bad.bin", flag=1, stream=DAMAGED[1][1], size=DAMAGED[1][2]),
                                      Entry(b"one.bin", BIG, flag=1), Entry(b"two.bin", BIG, flag=1)]))
        for name in ("bad", "one", "two"):
            self.write(f"out/{name}.bin", b"old " + name.encode())
        result = self.run_with_keys("x", "-o", "game.pak", "out/", keys="ny", prompt=")? ")
        self.assertEqual(result.status, 0, result.out)
        self.assertIn(lines(("bad.bin", CRC), ("one.bin", QUESTION + REFUSED), ("two.bin", QUESTION + OK)),
                      result.body)
        self.assertEqual(self.tree(self.dir / "out"), ["bad.bin", "one.bin", "two.bin"])
        self.assertEqual(self.read("out/bad.bin"), b"old bad")
        self.assertEqual(self.read("out/one.bin"), b"old one")
        self.assertEqual(self.read("out/two.bin"), BIG)


if __name__ == "__main__":
    unittest.main()
