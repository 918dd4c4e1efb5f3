"""Capacities driven to their limit and one past it: the command line, the
mask and selection tables, both string pools and the path buffers. Input
that does not fit is refused with a clear message and an exit code of the
table, and the old archive stays as it was; the sanitizer build shows that
nothing is written past a buffer on the way.

The limits already covered elsewhere are not repeated here: the archive
name and the destination (test_front_end), the list-file pool and the mask
table filled from a list file (test_front_end), stored names, selected
paths, the entry table and the 2 GiB offsets of the format (test_add_update),
output names of extraction (test_extract)."""

import os
import unittest

from ondrell_cli import CliTestCase
from pak_format import Entry, build, parse

POOL = 0x1040000
SLOTS = 65600
OLD = build([Entry(b"old.txt", b"old")])


@unittest.skipIf(os.environ.get("ONDRELL_TARGET") == "windows", "the paths are those of this system")
class Limits(CliTestCase):
    def setUp(self):
        super().setUp()
        self.write("game.pak", OLD)

    def internal(self, path):
        return str(path).replace("/", "\\")

    def assertRefused(self, result, code, explanation):
        self.assertFatal(result, code, explanation)
        self.assertEqual(self.read("game.pak"), OLD, "the old archive changed")
        self.assertFalse((self.dir / "Ondrell.tmp").exists(), "the temporary archive was left behind")

    def names(self):
        return [e.name for e in parse(self.read("game.pak"))]

    def test_inner_path(self):
        for path, fits in [("p" * 258, True), ("p" * 259, False), ("p" * 258 + "\\", True), ("p" * 259 + "\\", False)]:
            with self.subTest(length=len(path)):
                result = self.run_program("l", "-ap" + path, "game.pak")
                if fits:
                    self.assertEqual(result.status, 0, result.out)
                else:
                    self.assertFatal(result, 1, "\nThe path of the switch -ap is longer than 259 characters.")

    def nested_directory(self, length):
        """A directory below the scratch directory whose path has `length`
        characters."""
        path = str(self.dir)
        while len(path) < length:
            part = min(200, length - len(path) - 1)
            path += "/" + "d" * part
        os.makedirs(path, exist_ok=True)
        self.assertEqual(len(path), length)
        return path

    def test_current_directory(self):
        at_limit = self.nested_directory(259)
        past = at_limit[:-1] + "e" * 2
        os.makedirs(past)
        for directory in (at_limit, past):
            with open(os.path.join(directory, "game.pak"), "wb") as archive:
                archive.write(OLD)
        listed = self.run_program("l", "game.pak", cwd=at_limit)
        self.assertEqual(listed.status, 0, listed.out)
        self.assertIn(" old.txt\n", listed.out)
        self.assertFatal(self.run_program("l", "game.pak", cwd=past), 7,
                         "\nCouldn't read the current directory, or its path is longer than 259 characters.")
        # 259 characters and a backslash leave no room for the archive's name.
        with open(os.path.join(at_limit, "a.txt"), "wb") as source:
            source.write(b"a")
        result = self.run_program("a", "game.pak", "a.txt", cwd=at_limit)
        self.assertFatal(result, 1, "\nThe path of the archive is longer than 259 characters, the most a path may have.")
        self.assertEqual(sorted(os.listdir(at_limit)), ["a.txt", "game.pak"])

    def test_archive_found_by_a_wildcard_with_a_path_too_long(self):
        directory = "w" * 200
        self.write(f"{directory}/{'n' * 55}.pak", OLD)   # 200 + 1 + 59 = 260 characters
        self.write(f"{directory}/{'n' * 54}.pak", OLD)   # 259: fits
        result = self.run_program("l", f"{directory}/*.pak")
        self.assertEqual(result.status, 0, result.out)
        self.assertIn("Couldn't open specified Mirvak's PAK-archive '%s.pak'!\n" % ("n" * 55), result.out)
        self.assertIn("List of '%s\\%s.pak'" % (directory, "n" * 54), result.out)

    def test_mask_whose_directory_part_is_too_long(self):
        self.write("a.txt", b"a")
        mask = "./" * 130 + "a.txt"
        result = self.run_program("a", "game.pak", mask)
        self.assertRefused(result, 3, "' is longer than 259 characters, the most a path may have.")
        self.assertIn("\nThe path '", result.out)
        # Reading commands only compare it.
        listed = self.run_program("l", "game.pak", mask)
        self.assertEqual(listed.status, 0, listed.out)

    def test_directory_masks_fill_the_mask_table(self):
        self.write("d/in.txt", b"in")
        # Each list line is a mask that matches nothing; "d" names a
        # directory, whose mask "d\*" is appended to the table.
        for lines, fits in [(SLOTS - 2, True), (SLOTS - 1, False)]:
            with self.subTest(masks=lines + 1):
                self.write("game.pak", OLD)
                self.write("masks.lst", b"none\r\n" * lines + b"d\r\n")
                result = self.run_program("a", "game.pak", "@masks.lst")
                if fits:
                    self.assertEqual(result.status, 0, result.out)
                    self.assertEqual(self.names(), [b"d\\in.txt", b"old.txt"])
                else:
                    self.assertRefused(result, 3, "\nToo many file masks: at most 65600 fit, the directories found "
                                                  "included.")

    def test_directory_masks_fill_the_string_pool(self):
        self.write("d/in.txt", b"in")
        appended = len(self.internal(self.dir)) + len("\\d\\*")
        for spare, fits in [(appended + 1, True), (appended, False)]:
            with self.subTest(spare=spare):
                self.write("game.pak", OLD)
                # The list file fills the pool but for `spare` bytes after
                # its terminator: one mask "d", then lines that match nothing.
                size = POOL - 2 - spare
                line = b"y" * 298 + b"\r\n"
                filler = size - 3
                content = b"d\r\n" + line * (filler // len(line)) + b"z" * (filler % len(line))
                self.assertEqual(len(content), size)
                self.write("big.lst", content)
                result = self.run_program("a", "game.pak", "@big.lst")
                if fits:
                    self.assertEqual(result.status, 0, result.out)
                    self.assertEqual(self.names(), [b"d\\in.txt", b"old.txt"])
                else:
                    self.assertRefused(result, 3, "\nThe masks of the directories found do not fit the program's "
                                                  "string pool.")

    def test_selection_table(self):
        # Each mask selects both files, so 32800 masks fill the table.
        self.write("f1", b"1")
        self.write("f2", b"2")
        self.write("masks.lst", b"f*\r\n" * (SLOTS // 2 + 1))
        self.assertRefused(self.run_program("a", "game.pak", "@masks.lst"), 3,
                           "\nToo many files selected: at most 65600 fit.")

    def test_selection_pool(self):
        # Two files whose paths have 259 characters take 260 bytes each in
        # the pool: 65535 of them fit, the 65536th does not.
        prefix = len(self.internal(self.dir)) + 1
        names = ["n" * (258 - prefix) + digit for digit in "12"]
        for name in names:
            self.write(name, b"n")
        self.write("masks.lst", b"n*\r\n" * 32768)
        self.assertRefused(self.run_program("a", "game.pak", "@masks.lst"), 3,
                           "\nThe selected paths do not fit the program's path pool.")

    def test_list_files_together_past_the_pool(self):
        # The second list file lands after the first one's text.
        self.write("one.lst", b"a\r\n")
        for size, fits in [(POOL - 6, True), (POOL - 5, False)]:
            with self.subTest(size=size):
                self.write("two.lst", b"y" * size)
                result = self.run_program("l", "game.pak", "@one.lst", "@two.lst")
                if fits:
                    self.assertEqual(result.status, 0, result.out)
                else:
                    self.assertFatal(result, 3, "\nThe list files are too large for the program's buffers.")


if __name__ == "__main__":
    unittest.main()
