"""The "l" and "t" commands on archives written byte by byte, damaged and
malformed archives among them."""

import os
import struct
import unittest
import zlib

from ondrell_cli import CliTestCase, CORRUPTED, progress
from pak_format import Entry, build, damaged_stream

TEXT = b"The quick brown fox jumps over the lazy dog. " * 40



class Listing(CliTestCase):
    def test_listing_shows_sizes_and_names_from_the_directory(self):
        self.write("game.pak", build([
            Entry(b"readme.txt", TEXT),
            Entry(b"data\\map.bin", TEXT * 3, flag=1),
            Entry(b"data\\broken.bin", TEXT, flag=1, stream=damaged_stream(TEXT)),
            Entry(b"\x82t\x82.txt", b""),
        ]))
        result = self.run_program("l", "game.pak")
        self.assertEqual(result.status, 0)
        self.assertEqual(result.body,
                         "List of 'game.pak':\n\n   Size    Name\n\n"
                         f"{len(TEXT):10d} readme.txt\n"
                         f"{len(TEXT) * 3:10d} data\\map.bin\n"
                         f"{len(TEXT):10d} data\\broken.bin\n"
                         "         0 été.txt\n"
                         "\nTotal files: 4\n\n")

    def test_masks_select_entries(self):
        self.write("game.pak", build([Entry(n) for n in
                                      [b"dir\\a.txt", b"DIR\\sub\\b.txt", b"dir", b"dir.txt", b"dirx\\a.txt",
                                       b"*.txt", b"README.TXT", b"\x82.txt"]]))
        cases = [
            (["dir"], ["dir\\a.txt", "DIR\\sub\\b.txt", "dir"]),
            (["*.txt"], ["*.txt"]),
            (["readme.txt", "dir.txt", "readme.txt"], ["dir.txt", "README.TXT"]),
            (["x", "*"], None),
            (["\x90.txt"], []),          # É is not folded onto é
            (["dir?a.txt"], []),
        ]
        for masks, expected in cases:
            with self.subTest(masks=masks):
                body = self.run_program("l", "game.pak", *masks).body
                names = [line[11:] for line in body.splitlines() if line[:10].strip().isdigit()]
                self.assertEqual(names, expected if expected is not None else
                                 ["dir\\a.txt", "DIR\\sub\\b.txt", "dir", "dir.txt", "dirx\\a.txt",
                                  "*.txt", "README.TXT", "é.txt"])
                self.assertIn(f"\nTotal files: {len(names)}\n\n", body)

    def test_entry_count_below_one_is_not_recognized(self):
        # No program writes such a header (an emptied archive is removed):
        # the count is damage, and the entries after it are not hidden.
        self.write("two.pak", build([Entry(b"b.txt", b"22")]))
        for count in (0, -1, -0x80000000):
            with self.subTest(count=count):
                self.write("one.pak", build([Entry(b"a.txt", b"abc")], count=count))
                for command in ("l", "t"):
                    result = self.run_program(command, "*.pak")
                    self.assertEqual(result.status, 0, result.out)
                    self.assertTrue(result.body.startswith(
                        "Couldn't recognize specified Mirvak's PAK-archive 'one.pak'!\n\n"), result.out)
                    self.assertIn("two.pak", result.body)

    def test_an_archive_holds_at_most_65600_entries(self):
        # No update writes more; the reader takes no more, so that what it
        # holds per entry stays bounded.
        for count, recognized in ((65600, True), (65601, False)):
            with self.subTest(count=count):
                self.write("many.pak", build([Entry(b"%05d" % index) for index in range(count)]))
                for command in ("l", "t"):
                    result = self.run_program(command, "many.pak")
                    self.assertEqual(result.status, 0, result.out)
                    if recognized:
                        self.assertTrue(result.body.endswith("\nTotal files: 65600\n\n"), result.body[-200:])
                    else:
                        self.assertEqual(result.body,
                                         "Couldn't recognize specified Mirvak's PAK-archive 'many.pak'!\n\n")

    def test_count_smaller_than_records_shows_only_the_first(self):
        self.write("game.pak", build([Entry(b"a.txt"), Entry(b"b.txt")], count=1))
        self.assertIn("         0 a.txt\n\nTotal files: 1", self.run_program("l", "game.pak").body)

    def test_wildcard_argument_visits_every_archive(self):
        self.write("one.pak", build([Entry(b"a.txt", b"1")]))
        self.write("two.pak", build([Entry(b"b.txt", b"22")]))
        self.write("bad.pak", b"not an archive at all")
        (self.dir / "dir.pak").mkdir()
        result = self.run_program("l", "*.pak")
        self.assertEqual(result.status, 0)
        self.assertEqual(result.body,
                         "Couldn't recognize specified Mirvak's PAK-archive 'bad.pak'!\n\n"
                         "List of 'one.pak':\n\n   Size    Name\n\n         1 a.txt\n\nTotal files: 1\n\n"
                         "List of 'two.pak':\n\n   Size    Name\n\n         2 b.txt\n\nTotal files: 1\n\n")

    def test_archive_in_a_subdirectory_is_named_with_its_directory(self):
        self.write("sub/game.pak", build([Entry(b"a.txt")]))
        self.assertIn("List of 'sub\\game.pak':", self.run_program("l", "sub/game").out)


class Testing(CliTestCase):
    def test_sound_damaged_and_odd_blocks(self):
        self.write("game.pak", build([
            Entry(b"stored.txt", TEXT),
            Entry(b"deflated.txt", TEXT, flag=1),
            Entry(b"flag2.txt", TEXT, flag=2),                      # any nonzero flag means deflated
            Entry(b"broken.txt", TEXT, flag=1, stream=damaged_stream(TEXT)),
            Entry(b"empty.txt", b""),
            Entry(b"empty9.txt", b"", flag=1),
            Entry(b"garbage-stored.txt", b"\xff" * 10),                # stored data is never checked
        ]))
        result = self.run_program("t", "game.pak")
        self.assertEqual(result.status, 0)
        expected = "".join(progress(name) + outcome for name, outcome in [
            ("stored.txt", " Ok.\n"), ("deflated.txt", " Ok.\n"), ("flag2.txt", " Ok.\n"),
            ("broken.txt", " CRC error!\n"), ("empty.txt", " Ok.\n"), ("empty9.txt", " Ok.\n"),
            ("garbage-stored.txt", " Ok.\n")])
        self.assertEqual(result.body, "Testing 'game.pak':\n\n" + expected + "\nTotal files: 7\n\n")
        self.assertNotIn(CORRUPTED, result.out)

    def test_progress_line_width(self):
        for name in ["n" * 64, "m" * 70]:
            with self.subTest(length=len(name)):
                self.write("game.pak", build([Entry(name.encode(), b"1")]))
                self.assertIn(f"'{name}'... Ok.\n", self.run_program("t", "game.pak").body)

    def test_data_errors_by_the_decompressor(self):
        stream = zlib.compress(TEXT)
        preset = zlib.compressobj(zdict=b"dictionary")
        preset_stream = preset.compress(TEXT) + preset.flush()
        cases = {
            "cut stream": Entry(b"e", TEXT, flag=1, stream=stream[:len(stream) // 2]),
            "preset dictionary": Entry(b"e", TEXT, flag=1, stream=preset_stream),
            "not zlib": Entry(b"e", TEXT, flag=1, stream=b"\x00" * 40),
        }
        for label, entry in cases.items():
            with self.subTest(label):
                self.write("game.pak", build([entry]))
                self.assertIn("... CRC error!\n", self.run_program("t", "game.pak").body)

    def test_output_of_another_length_than_the_size_is_bad_data(self):
        stream = zlib.compress(TEXT)
        for size in (len(TEXT) - 1025, len(TEXT) - 1024, len(TEXT) - 1, len(TEXT) + 1, len(TEXT) + 5000):
            with self.subTest(size=size):
                self.write("game.pak", build([Entry(b"e", TEXT, flag=1, size=size, stream=stream)]))
                self.assertIn("'... CRC error!\n", self.run_program("t", "game.pak").body)

    def test_blocks_outside_the_file_are_data_errors(self):
        stored = build([Entry(b"e", b"abcdef")])
        deflated = build([Entry(b"e", TEXT, flag=1)])
        two = build([Entry(b"a", b"1"), Entry(b"b", b"2")])
        second_offset_field = 12 + 13 + 4 + 1 + 4

        def second_offset(value):
            return two[:second_offset_field] + struct.pack("<I", value) + two[second_offset_field + 4:]

        cases = {
            "stored bytes cut short": stored[:-2],
            "stream cut short": deflated[:-5],
            "stream missing": deflated[:12 + 13 + 8],
            "flag cut short": build([Entry(b"e", b"")])[:-2],
            "size far past the end": build([Entry(b"e", b"abc", size=0x7FFFFFFF)]),
            "negative size": build([Entry(b"e", b"abc", size=-5)]),
            "offset past the end": second_offset(len(two) + 100),
            "negative offset": second_offset(0x80000000),
        }
        for label, archive in cases.items():
            with self.subTest(label):
                self.write("game.pak", archive)
                result = self.run_program("t", "game.pak")
                self.assertEqual(result.status, 0, result.out)
                self.assertIn("... CRC error!\n", result.body)


class MalformedArchives(CliTestCase):
    """Archives whose header or directory cannot be walked are reported as not
    recognized: no read outside the directory, no crash, status 0."""

    def cases(self):
        good = build([Entry(b"a.txt", b"1"), Entry(b"b.txt", b"22")])
        first_offset = 12 + 17 + 17
        return {
            "empty file": b"",
            "short magic": b"PAK",
            "wrong magic": b"PAC " + good[4:],
            "reserved word set": good[:4] + struct.pack("<I", 1) + good[8:],
            "bare header": good[:12],
            "header cut in the count": good[:10],
            "first entry cut in its name": good[:18],
            "first entry cut in its offset": good[:12 + 4 + 5 + 6],
            "negative name length": good[:12] + struct.pack("<i", -1) + good[16:],
            "name length 260": good[:12] + struct.pack("<i", 260) + good[16:],
            "first offset below 12": good[:12 + 4 + 5 + 4] + struct.pack("<I", 11) + good[12 + 17:],
            "first offset inside the header": good[:12 + 4 + 5 + 4] + struct.pack("<I", 0) + good[12 + 17:],
            "first offset past the end": good[:12 + 4 + 5 + 4] + struct.pack("<I", len(good) + 1) + good[12 + 17:],
            "first offset negative": good[:12 + 4 + 5 + 4] + struct.pack("<I", 0xFFFFFFF0) + good[12 + 17:],
            "more entries than records": good[:8] + struct.pack("<i", 5) + good[12:],
            "second name running past the directory": good[:12 + 17] + struct.pack("<i", 200) + good[12 + 21:],
            "directory shorter than its first record": good[:12 + 4 + 5 + 4] + struct.pack("<I", 20) + good[12 + 17:],
            "huge count": good[:8] + struct.pack("<i", 0x7FFFFFFF) + good[12:],
        }, first_offset

    def test_reported_as_not_recognized(self):
        cases, _ = self.cases()
        for label, archive in cases.items():
            for command in ("l", "t"):
                with self.subTest(label, command=command):
                    self.write("bad.pak", archive)
                    result = self.run_program(command, "bad.pak")
                    self.assertEqual(result.status, 0, result.out)
                    self.assertEqual(result.body, "Couldn't recognize specified Mirvak's PAK-archive 'bad.pak'!\n\n")

    def test_gap_after_the_directory_is_accepted(self):
        archive = build([Entry(b"a.txt", b"1")], first_offset=12 + 17 + 3)
        archive = archive[:12 + 17] + b"gap" + archive[12 + 17:]
        self.write("gap.pak", archive)
        self.assertIn("... Ok.\n", self.run_program("t", "gap.pak").body)

    def test_name_with_a_zero_byte_is_cut_there(self):
        self.write("z.pak", build([Entry(b"ab\x00cd", b"1"), Entry(b"next", b"2")]))
        body = self.run_program("l", "z.pak").body
        self.assertIn("         1 ab\n         1 next\n", body)


if __name__ == "__main__":
    unittest.main()
