"""Archives written by hand the way an attacker would: streams that inflate
to another length than their entry's size, blocks shared between entries,
and names that carry control characters."""

import unittest

from ondrell_cli import WINDOWS, CliTestCase, CORRUPTED, lines, progress
from pak_format import Entry, build, parse

OK, CRC = "Ok.\n", "CRC error!\n"
TEST_OK, TEST_CRC = " Ok.\n", " CRC error!\n"

# An earlier entry whose text would stay in a reused buffer.
SECRET = b"the text of another entry; " * 4000


class StreamsOfAnotherLength(CliTestCase):
    def test_a_short_stream_after_a_long_entry_gives_no_foreign_bytes(self):
        self.write("game.pak", build([Entry(b"secret.txt", SECRET, flag=1),
                                      Entry(b"short.txt", b"hi", flag=1, size=100_000),
                                      Entry(b"long.txt", b"hi" * 600, flag=1, size=2)]))
        result = self.run_program("t", "game.pak")
        self.assertIn(lines(("secret.txt", TEST_OK), ("short.txt", TEST_CRC), ("long.txt", TEST_CRC)), result.body)
        for command in ("x", "e"):
            with self.subTest(command):
                result = self.run_program(command, "game.pak", command + "/")
                self.assertIn(lines(("secret.txt", OK), ("short.txt", CRC), ("long.txt", CRC)) + CORRUPTED,
                              result.body)
                self.assertEqual(self.tree(self.dir / command), ["secret.txt"])
                self.assertEqual(self.read(command + "/secret.txt"), SECRET)

    def test_a_size_past_deflates_ratio_is_bad_data_without_inflating(self):
        # 60 bytes that claim 2 GB: a stream of n bytes inflates to 1032 n at most.
        archive = build([Entry(b"huge.bin", b"hi", flag=1, size=0x7FFFFFFF)])
        self.assertLess(len(archive), 64)
        self.write("game.pak", archive)
        self.assertIn(lines(("huge.bin", TEST_CRC)), self.run_program("t", "game.pak").body)
        result = self.run_program("x", "game.pak", "out/")
        self.assertIn(lines(("huge.bin", CRC)) + CORRUPTED, result.body)
        self.assertFalse((self.dir / "out").exists())


def first_block(names):
    """Where the first block begins in an archive of entries with `names`."""
    return 12 + sum(12 + len(name) for name in names)


class SharedBlocks(CliTestCase):
    # 'a' has a block of its own, which holds a stored block for 'c'; 'b'
    # points at the block of 'a', 'c' into its middle, 'd' into the header
    # (its reserved word reads as a stored block's flag); 'e' has its own.
    A_DATA = b"0123" + bytes(4) + b"45"
    D_DATA = bytes([5, 0])  # the entry count that follows the reserved word

    def shared_archive(self):
        start = first_block([b"a", b"b", b"c", b"d", b"e"])
        return build([Entry(b"a", self.A_DATA), Entry(b"b", self.A_DATA, offset=start),
                      Entry(b"c", b"45", offset=start + 8), Entry(b"d", self.D_DATA, offset=4),
                      Entry(b"e", b"own")])

    def test_the_first_claimant_stays_good_the_others_are_bad_data(self):
        self.write("game.pak", self.shared_archive())
        result = self.run_program("t", "game.pak")
        self.assertIn(lines(("a", TEST_OK), ("b", TEST_CRC), ("c", TEST_CRC), ("d", TEST_CRC), ("e", TEST_OK)),
                      result.body)
        for command in ("x", "e"):
            with self.subTest(command):
                result = self.run_program(command, "game.pak", command + "/")
                self.assertIn(lines(("a", OK), ("b", CRC), ("c", CRC), ("d", CRC), ("e", OK)) + CORRUPTED,
                              result.body)
                self.assertEqual(self.tree(self.dir / command), ["a", "e"])
        result = self.run_program("l", "game.pak")
        self.assertIn("        10 a\n        10 b\n         2 c\n         2 d\n         3 e\n", result.body)

    def test_one_deflated_block_for_fifty_entries_unpacks_once(self):
        data = bytes(1_000_000)
        names = [b"bomb%02d" % index for index in range(50)]
        start = first_block(names)
        self.write("game.pak", build([Entry(names[0], data, flag=1)] +
                                     [Entry(name, data, flag=1, stream=b"", offset=start) for name in names[1:]]))
        result = self.run_program("x", "game.pak", "out/")
        self.assertIn(lines((names[0].decode(), OK)) + lines(*[(name.decode(), CRC) for name in names[1:]]),
                      result.body)
        self.assertEqual(self.tree(self.dir / "out"), [names[0].decode()])

    def test_an_update_copies_each_survivor_as_a_block_of_its_own(self):
        self.write("game.pak", self.shared_archive())
        self.write("new.txt", "new")
        result = self.run_program("a", "game.pak", "new.txt")
        self.assertEqual(result.status, 0, result.out)
        entries = parse(self.read("game.pak"))  # every block after the directory, in bytes of its own
        self.assertEqual([(e.name, e.data) for e in entries],
                         [(b"new.txt", b"new"), (b"a", self.A_DATA), (b"b", self.A_DATA), (b"c", b"45"),
                          (b"d", self.D_DATA), (b"e", b"own")])
        result = self.run_program("t", "game.pak")
        self.assertNotIn("CRC error!", result.body)
        self.assertIn("\nTotal files: 6\n", result.body)


# Names with control sequences: clearing the screen, setting the window
# title, writing the clipboard, a bell, a line of their own (CR LF), back
# spaces and DEL.
HOSTILE_NAMES = [
    b"clear\x1b[2J\x1b[H.txt",
    b"title\x1b]0;owned\x07.txt",
    b"clip\x1b]52;c;b3duZWQ=\x1b\\.txt",
    b"fake\r\n         9 listing.txt",
    b"back\x08\x08\x7f.txt",
    b"\x01ends\x1f.txt",
]

# What a console of code page 437 draws for the control bytes above.
GLYPHS = {0x01: "\u263a", 0x07: "\u2022", 0x08: "\u25d8", 0x0a: "\u25d9", 0x0d: "\u266a", 0x1b: "\u2190",
          0x1f: "\u25bc", 0x7f: "\u2302"}


def shown(name, glyphs=not WINDOWS):
    """A name as the console shows it: each control byte as its glyph, or
    as '?' where the Windows build writes to a file or pipe."""
    return "".join((GLYPHS[b] if glyphs else "?") if b < 0x20 or b == 0x7f else bytes([b]).decode("cp437")
                   for b in name)


class ControlCharactersInNames(CliTestCase):
    def assertNoRawControls(self, result):
        text = result.raw.replace(b"\r\n", b"\n") if WINDOWS else result.raw
        self.assertEqual([b for b in set(text) if (b < 0x20 and b != 0x0a) or b == 0x7f], [], result.out)

    def test_every_reading_command_shows_glyphs_one_line_per_entry(self):
        self.write("game.pak", build([Entry(name, b"data") for name in HOSTILE_NAMES]))
        result = self.run_program("l", "game.pak")
        self.assertNoRawControls(result)
        self.assertEqual(result.body, "List of 'game.pak':\n\n   Size    Name\n\n" +
                         "".join("         4 %s\n" % shown(name) for name in HOSTILE_NAMES) + "\nTotal files: 6\n\n")
        result = self.run_program("t", "game.pak")
        self.assertNoRawControls(result)
        self.assertEqual(result.body, "Testing 'game.pak':\n\n" +
                         lines(*[(shown(name), " Ok.\n") for name in HOSTILE_NAMES]) + "\nTotal files: 6\n\n")
        for command in ("x", "e"):
            with self.subTest(command):
                result = self.run_program(command, "game.pak", "out/")
                self.assertNoRawControls(result)
                for name in HOSTILE_NAMES:
                    self.assertIn(progress(shown(name)), result.body)
        if not WINDOWS:
            self.assertEqual(self.read("out/" + HOSTILE_NAMES[0].decode()), b"data")
        self.assertEqual(self.read("game.pak"), build([Entry(name, b"data") for name in HOSTILE_NAMES]))

    def test_names_found_on_disk_and_listed_in_a_file_show_glyphs(self):
        self.skip_on_windows("its file names hold no control characters")
        disk_names = ["esc\x1b[2J.txt", "line\nbreak.txt", "bell\x07\x1b[31m.txt"]
        for name in disk_names:
            self.write(name, name.encode())
        self.write("list.txt", disk_names[2] + "\r\n")
        for args, progress_names in ((["a", "game.pak"] + disk_names[:2], disk_names[:2]),
                                     (["a", "game.pak", "@list.txt"], disk_names[2:]),
                                     (["m", "-y", "game.pak", "*.txt"], disk_names + ["list.txt"])):
            with self.subTest(args[0]):
                result = self.run_program(*args)
                self.assertEqual(result.status, 0, result.out)
                self.assertNoRawControls(result)
                for name in progress_names:
                    self.assertIn(progress(shown(name.encode())) + "Ok.\n", result.body)
        self.assertEqual(result.body.count(progress(shown(disk_names[0].encode())) + "Ok.\n"), 2,
                         "stored, then deleted from the disk")
        self.assertEqual(self.tree(), ["game.pak"])
        self.assertEqual(sorted(e.name for e in parse(self.read("game.pak"))),
                         sorted(n.encode() for n in disk_names + ["list.txt"]), "names are stored unchanged")

    @unittest.skipUnless(WINDOWS, "the Windows build on a console")
    def test_a_windows_console_draws_the_glyphs(self):
        # On a terminal Wine gives the program a console, which it draws with
        # control sequences of its own; the name's sequences must not be
        # among them.
        self.write("game.pak", build([Entry(name, b"data") for name in HOSTILE_NAMES]))
        drawn = self.drawn_on_terminal("l", "game.pak", raw_mode=False)
        text = drawn.decode("utf-8", errors="replace")
        for name in HOSTILE_NAMES:
            self.assertIn(shown(name, glyphs=True)[:8], text)
        for raw in (b"\x1b[2J", b"\x1b]0;", b"\x1b]52;", b"\x07", b"\x08"):
            self.assertNotIn(raw, drawn)


if __name__ == "__main__":
    unittest.main()
