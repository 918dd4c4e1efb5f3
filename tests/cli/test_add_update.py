"""The "a" and "u" commands: which files a run selects, how it names them in
the archive, which old entries it replaces, the blocks it writes and copies,
and how it fails without touching the old archive. Every archive a case makes
is parsed and checked against the rules of the format."""

import os
import random
import shutil
import subprocess
import tempfile
import zlib
from pathlib import Path

from ondrell_cli import LAUNCHER, PROGRAM, WINDOWS, CliTestCase, program_path, progress, lines
from pak_format import Entry, build, parse

TEXT = b"The quick brown fox jumps over the lazy dog. " * 40
NOISE = random.Random(7).randbytes(50_000)
LARGE = random.Random(8).randbytes(2_600_000)  # more than one chunk of the program's copy buffer
HEADING = "Adding to '%s':\n\n"
OK = "Ok.\n"
NOT_OPENED = "\n<- Couldn't open this file!\n"



def total(count):
    return "\nTotal files: %d\n\n" % count


class AddCase(CliTestCase):
    def entries(self, archive="game.pak"):
        return parse(self.read(archive))

    def names(self, archive="game.pak"):
        return [e.name for e in self.entries(archive)]

    def internal(self, path):
        """A path in the program's own form (backslashes)."""
        return program_path(path)

    def assertNoTempFile(self, where="."):
        self.assertFalse((self.dir / where / "Ondrell.tmp").exists())

    def assertUntouched(self, name, before):
        self.assertEqual(self.read(name), before, "the old archive is unchanged")


class NewAndUpdatedArchives(AddCase):
    def test_add_replaces_an_entry_and_copies_the_others(self):
        # The worked example: a.txt replaces the old a.txt, old.txt survives.
        self.write("a.txt", TEXT)
        self.write("b.txt", b"bee")
        old_block = Entry(b"old.txt", b"old data")
        self.write("game.pak", build([Entry(b"a.txt", b"stale"), old_block]))
        result = self.run_program("a", "-m9", "game", "a.txt", "b.txt")
        self.assertEqual(result.status, 0, result.out)
        self.assertEqual(result.body, HEADING % "game.pak" + lines(("a.txt", OK), ("b.txt", OK)) + total(2))
        entries = self.entries()
        self.assertEqual([e.name for e in entries], [b"a.txt", b"b.txt", b"old.txt"])
        self.assertEqual([e.flag for e in entries], [1, 1, 0])
        self.assertEqual([e.data for e in entries], [TEXT, b"bee", b"old data"])
        self.assertEqual(self.tree(), ["a.txt", "b.txt", "game.pak"])

    def test_new_archive_blocks_at_each_level(self):
        self.write("empty.txt", b"")
        self.write("text.txt", TEXT)
        self.write("noise.bin", NOISE)
        for level in ("0", "1", "9"):
            with self.subTest(level=level):
                result = self.run_program("u", "-m" + level, "new.pak", "empty.txt", "noise.bin", "text.txt")
                self.assertEqual(result.status, 0, result.out)
                self.assertEqual(result.body, HEADING % "new.pak" + lines(
                    ("empty.txt", OK), ("noise.bin", OK), ("text.txt", OK)) + total(3))
                entries = self.entries("new.pak")
                self.assertEqual([(e.name, e.size, e.data) for e in entries],
                                 [(b"empty.txt", 0, b""), (b"noise.bin", len(NOISE), NOISE),
                                  (b"text.txt", len(TEXT), TEXT)])
                if level == "0":
                    self.assertEqual([e.flag for e in entries], [0, 0, 0])
                else:
                    self.assertEqual([e.flag for e in entries], [1, 1, 1])
                    # zlib reads every stream (parsed above); no data gets zlib's own 8 bytes.
                    self.assertEqual(entries[0].stored, zlib.compress(b"", int(level)))
                    self.assertGreater(len(entries[1].stored), len(NOISE), "random bytes stay deflated")
                (self.dir / "new.pak").unlink()

    def test_a_large_file_on_another_file_system_is_stored_whole(self):
        # A large stored file is copied by the system within one file
        # system; from another one the program copies it itself.
        self.skip_on_windows("Wine shows a symbolic link as its target")
        if not os.path.isdir("/dev/shm"):
            self.skipTest("no second file system at /dev/shm")
        with tempfile.TemporaryDirectory(dir="/dev/shm") as elsewhere:
            (Path(elsewhere) / "large.bin").write_bytes(LARGE)
            os.symlink(Path(elsewhere) / "large.bin", self.dir / "large.bin")
            self.write("small.bin", NOISE)
            result = self.run_program("a", "game.pak", "large.bin", "small.bin")
            self.assertEqual(result.status, 0, result.out)
        self.assertEqual([(e.name, e.flag, e.data) for e in self.entries()],
                         [(b"large.bin", 0, LARGE), (b"small.bin", 0, NOISE)])

    def test_re_adding_puts_the_new_block_first_and_drops_the_old(self):
        self.write("game.pak", build([Entry(b"x.txt", b"x"), Entry(b"A.TXT", b"old a"), Entry(b"y.txt", b"y")]))
        self.write("a.txt", b"new a")
        result = self.run_program("a", "game.pak", "a.txt")
        self.assertEqual(result.status, 0, result.out)
        entries = self.entries()
        self.assertEqual([(e.name, e.data) for e in entries], [(b"a.txt", b"new a"), (b"x.txt", b"x"), (b"y.txt", b"y")])
        self.assertNotIn(b"old a", self.read("game.pak"))

    def test_survivors_are_copied_byte_for_byte_in_order_at_any_level(self):
        odd_flag = Entry(b"odd.bin", TEXT, flag=2, stream=zlib.compress(TEXT))
        old = [Entry(b"plain.txt", TEXT), Entry(b"packed.txt", TEXT, flag=1), odd_flag,
               Entry(b"\xb0\xb1.txt", b"box")]  # OEM bytes that have no ANSI counterpart
        self.write("new.txt", b"new")
        for level in ("0", "9"):
            with self.subTest(level=level):
                self.write("game.pak", build(old))
                before = self.entries()
                self.assertEqual(self.run_program("a", "-m" + level, "game.pak", "new.txt").status, 0)
                after = self.entries()
                self.assertEqual(after[0].name, b"new.txt")
                self.assertEqual([(e.name, e.size, e.flag, e.stored) for e in after[1:]],
                                 [(e.name, e.size, e.flag, e.stored) for e in before])

    def test_add_of_nothing_rewrites_the_same_archive(self):
        archive = build([Entry(b"b.txt", b"b"), Entry(b"data\\a.txt", TEXT, flag=1)])
        self.write("game.pak", archive)
        result = self.run_program("a", "game.pak", "missing*.txt")
        self.assertEqual(result.status, 0, result.out)
        self.assertEqual(result.body, HEADING % "game.pak" + total(0))
        self.assertEqual(self.read("game.pak"), archive)
        self.assertNoTempFile()

    def test_add_of_nothing_without_an_archive_leaves_nothing(self):
        self.write("other.txt", b"o")
        result = self.run_program("a", "game", "missing.txt")
        self.assertEqual(result.status, 0, result.out)
        self.assertEqual(result.body, HEADING % "game.pak" + total(0) + "Deleting empty archive!\n\n")
        self.assertEqual(self.tree(), ["other.txt"])

    def test_archive_made_by_add_reads_back_with_list_and_test(self):
        self.write("a.txt", TEXT)
        self.write("sub/b.bin", NOISE)
        self.assertEqual(self.run_program("a", "-m6", "game", "a.txt", "sub/b.bin").status, 0)
        listing = self.run_program("l", "game.pak")
        self.assertEqual(listing.body, "List of 'game.pak':\n\n   Size    Name\n\n"
                         f"{len(TEXT):10d} a.txt\n{len(NOISE):10d} sub\\b.bin\n" + total(2))
        test = self.run_program("t", "game.pak")
        self.assertEqual(test.status, 0)
        self.assertEqual(test.body, "Testing 'game.pak':\n\n" + lines(("a.txt", " Ok.\n"), ("sub\\b.bin", " Ok.\n"))
                         + total(2))

    def test_a_file_shorter_than_its_size_is_stored_as_read(self):
        # Files of the kernel's sysfs report 4096 bytes and hold fewer.
        source = "/sys/kernel/mm/transparent_hugepage/enabled"
        content = Path(source).read_bytes() if os.path.exists(source) else b""
        if not content or os.path.getsize(source) <= len(content):
            self.skipTest("no file that reads shorter than its size")
        os.symlink(source, self.dir / "short.txt")
        for level in ("0", "9"):
            with self.subTest(level=level):
                self.assertEqual(self.run_program("a", "-m" + level, "game.pak", "short.txt").status, 0)
                (entry,) = self.entries()
                self.assertEqual((entry.size, entry.data), (len(content), content))


def in_pieces_content(size, seed):
    """Text and random runs by turns, so that pieces end in blocks of every kind."""
    rng = random.Random(seed)
    text = b"".join(b"line %d of a text that packs well\n" % n for n in range(20000))
    parts, length = [], 0
    while length < size:
        part = text[rng.randrange(0, 100000):][:rng.randrange(50000, 400000)] if len(parts) % 2 == 0 \
            else rng.randbytes(rng.randrange(20000, 300000))
        parts.append(part)
        length += len(part)
    return b"".join(parts)[:size]


def reference_stream(directory, name, level):
    """(length, Adler-32) of the stream that the codec makes of file `name`
    in pieces at `level`, from the dump tool built beside the program."""
    tool = Path(PROGRAM)
    tool = str(tool.with_name("ondrell_pieced_stream_dump" + tool.suffix))
    out = subprocess.run(LAUNCHER + [tool, name, level], cwd=directory, stdin=subprocess.DEVNULL, capture_output=True,
                         check=True, timeout=300).stdout.decode("ascii")
    for line in out.splitlines():
        number, length, adler, verdict = line.split()
        if number == level:
            return int(length), int(adler, 16)
    raise AssertionError(f"no line for level {level}: {out!r}")


class FilesInPieces(AddCase):
    PIECE = 4 << 20

    def test_files_above_one_piece_are_one_stream_that_zlib_reads(self):
        files = {
            "whole.bin": in_pieces_content(self.PIECE, 1),          # one piece: packed whole
            "two.bin": in_pieces_content(self.PIECE + 1, 2),        # the second piece holds one byte
            "three.bin": in_pieces_content(2 * self.PIECE + 3_000_000, 3),
        }
        for name, data in files.items():
            self.write(name, data)
        for level in ("1", "6", "9"):
            with self.subTest(level=level):
                result = self.run_program("a", "-m" + level, f"p{level}.pak", *files)
                self.assertEqual(result.status, 0, result.out)
                self.assertEqual(result.body, HEADING % f"p{level}.pak" + lines(*((n, OK) for n in files))
                                 + total(3))
                entries = self.entries(f"p{level}.pak")  # zlib inflates every stream whole
                self.assertEqual([(e.name.decode(), e.size, e.data) for e in entries],
                                 [(n, len(d), d) for n, d in files.items()])
                for entry in entries:
                    self.assertEqual(entry.flag, 1)
                    self.assertEqual(entry.stored[:2], zlib.compress(b"x", int(level))[:2], "the level's header")
                self.assertEqual(self.run_program("t", f"p{level}.pak").status, 0)
                # Each piece is weighed on the sample of its whole file, read
                # from the file: the same stream as the codec makes of the
                # file's bytes in memory.
                for entry in entries[1:]:
                    self.assertEqual((len(entry.stored), zlib.adler32(entry.stored)),
                                     reference_stream(self.dir, entry.name.decode(), level))


class ArchiveNames(AddCase):
    def test_archive_argument_forms(self):
        self.write("a.txt", b"a")
        (self.dir / "saves.old").mkdir()
        cases = [
            ("game", "game.pak", "game.pak"),
            ("game.dat", "game.dat", "game.dat"),
            ("game.", "game.", "game."),
            ("saves.old/game", "saves.old\\game.pak", "saves.old/game.pak"),
        ]
        for argument, shown, path in cases:
            with self.subTest(argument=argument):
                if argument.endswith("."):
                    self.skip_on_windows("Windows drops the dot that ends a name: game. is the file game")
                result = self.run_program("a", argument, "a.txt")
                self.assertEqual(result.body, HEADING % shown + lines(("a.txt", OK)) + total(1))
                self.assertEqual(self.names(path), [b"a.txt"])
                self.assertNoTempFile("saves.old")
                self.assertNoTempFile()

    def test_stored_names_with_an_inner_path(self):
        self.write("a.wav", b"A")
        self.write("fx/b.wav", b"B")
        outside = Path(tempfile.mkdtemp(prefix="ondrell-outside-"))
        self.addCleanup(shutil.rmtree, outside, True)
        (outside / "c.wav").write_bytes(b"C")
        result = self.run_program("a", "-apsounds", "game.pak", "a.wav", self.dir / "fx/b.wav", "fx/b.wav",
                                  outside / "c.wav")
        self.assertEqual(result.status, 0, result.out)
        self.assertEqual(result.body, HEADING % "game.pak" + lines(
            ("a.wav", OK), ("fx\\b.wav", OK), ("fx\\b.wav", OK), (self.internal(outside / "c.wav"), OK)) + total(4))
        self.assertEqual(self.names(), [b"sounds\\a.wav", b"sounds\\fx\\b.wav", b"fx\\b.wav",
                                        self.internal(outside / "c.wav").encode()])

    def test_names_in_the_oem_code_page(self):
        self.write("\u00e9t\u00e9.txt", b"summer")  # é is 0xE9 in ANSI, 0x82 in OEM
        result = self.run_program("a", "game.pak")
        self.assertEqual(result.body, HEADING % "game.pak" + lines(("\u00e9t\u00e9.txt", OK)) + total(1))
        self.assertEqual(self.names(), [b"\x82t\x82.txt"])


class DroppedEntries(AddCase):
    def test_a_name_drops_its_entry_and_the_entries_below_it(self):
        old = [b"data", b"data\\x.txt", b"DATA\\sub\\y.txt", b"database.txt", b"data.txt", b"dat",
               b"a.txt", b"\x90.txt", b"other"]
        self.write("game.pak", build([Entry(name, name) for name in old]))
        self.write("data", b"new data")
        self.write("A.TXT", b"new a")
        self.write("\u00e9.txt", b"e acute")  # É (0x90) is not é (0x82): no ASCII letter
        result = self.run_program("a", "game.pak", "data", "A.TXT", "\u00e9.txt")
        self.assertEqual(result.status, 0, result.out)
        self.assertEqual(self.names(), [b"data", b"A.TXT", b"\x82.txt",
                                        b"database.txt", b"data.txt", b"dat", b"\x90.txt", b"other"])


class Selection(AddCase):
    def make_tree(self):
        for name in ["a.txt", "b.bin", "data/x.txt", "data/sub/y.txt", "data/sub/deeper/z.txt",
                     "notes.txt/inside.bin", "other/o.txt"]:
            self.write(name, name.encode())

    def selected(self, *args):
        result = self.run_program("a", *args)
        self.assertEqual(result.status, 0, result.out)
        (self.dir / "game.pak").unlink(missing_ok=True)
        return [line[1:65].rstrip() for line in result.body.splitlines() if line.endswith("'..." + OK.strip())]

    def test_masks_and_directories(self):
        self.make_tree()
        cases = [
            (["data"], ["data\\x.txt"]),
            (["-r", "data"], ["data\\x.txt", "data\\sub\\y.txt", "data\\sub\\deeper\\z.txt"]),
            (["-r", "*.txt"], ["a.txt", "notes.txt\\inside.bin"]),
            (["data\\sub\\*"], ["data\\sub\\y.txt"]),
            (["*.txt", "a.*"], ["a.txt", "a.txt"]),
            (["nothing*", "none.txt"], []),
            (["-r"], ["a.txt", "b.bin", "data\\x.txt", "notes.txt\\inside.bin", "other\\o.txt",
                      "data\\sub\\y.txt", "data\\sub\\deeper\\z.txt"]),
        ]
        for args, expected in cases:
            switches = [a for a in args if a.startswith("-")]
            masks = [a for a in args if not a.startswith("-")]
            with self.subTest(args=args):
                self.assertEqual(self.selected(*switches, "game.pak", *masks), expected)

    def test_archive_and_temporary_file_are_never_selected(self):
        self.write("a.txt", b"a")
        self.write("Ondrell.tmp", b"left over from an earlier run")
        self.write("game.pak", build([Entry(b"old.txt", b"old")]))
        result = self.run_program("a", "-r", "game.pak")
        self.assertEqual(result.body, HEADING % "game.pak" + lines(("a.txt", OK)) + total(1))
        self.assertEqual(self.names(), [b"a.txt", b"old.txt"])
        self.assertEqual(self.tree(), ["a.txt", "game.pak"])

    def test_links_to_directories_are_expanded_only_when_named(self):
        self.write("real/r.txt", b"r")
        os.symlink(self.dir / "real", self.dir / "link")
        os.symlink(self.dir, self.dir / "real" / "up")  # a loop if it were followed
        self.write("file.txt", b"f")
        os.symlink(self.dir / "file.txt", self.dir / "file-link.txt")
        self.assertEqual(self.selected("-r", "game.pak"),
                         ["file-link.txt", "file.txt", "real\\r.txt"])
        self.assertEqual(self.selected("game.pak", "link"), ["link\\r.txt"])


class FilesThatCannotBeOpened(AddCase):
    """As root a file cannot be made unreadable, but a symbolic link whose
    target is missing is found by the search (as an empty file) and cannot be
    opened."""

    def unreadable(self, name):
        self.skip_on_windows("Wine shows no dangling symbolic link, the file that cannot be opened here")
        target = self.dir / "missing-target"
        os.symlink(target, self.dir / name)

    def test_unopened_file_leaves_no_entry(self):
        self.write("a.txt", LARGE)
        self.write("c.txt", b"c")
        self.unreadable("b.txt")
        cases = [
            # no old archive: the directory shrinks
            (None, [b"a.txt", b"c.txt"]),
            # an old entry of the same name stays, as nothing replaced it
            ([Entry(b"B.TXT", b"old b"), Entry(b"z.txt", b"z")], [b"a.txt", b"c.txt", b"B.TXT", b"z.txt"]),
            # old entries below that name stay too: the directory grows
            ([Entry(b"b.txt\\1", b"1"), Entry(b"b.txt\\22", TEXT, flag=1), Entry(b"x", b"x")],
             [b"a.txt", b"c.txt", b"b.txt\\1", b"b.txt\\22", b"x"]),
            # other old entries only: the directory shrinks
            ([Entry(b"q.txt", NOISE)], [b"a.txt", b"c.txt", b"q.txt"]),
        ]
        for old, expected in cases:
            for level in ("0", "6"):
                with self.subTest(old=old and [e.name for e in old], level=level):
                    if old:
                        self.write("game.pak", build(old))
                    result = self.run_program("a", "-m" + level, "game.pak", "a.txt", "b.txt", "c.txt")
                    self.assertEqual(result.status, 0, result.out)
                    self.assertEqual(result.body, HEADING % "game.pak" + lines(
                        ("a.txt", OK), ("b.txt", NOT_OPENED), ("c.txt", OK)) + total(3))
                    entries = self.entries()
                    self.assertEqual([e.name for e in entries], expected)
                    self.assertEqual([entries[0].data, entries[1].data], [LARGE, b"c"])
                    for survivor in entries[2:]:
                        (original,) = [e for e in old if e.name == survivor.name]
                        self.assertEqual(survivor.data, original.data)
                    self.assertNoTempFile()
                    (self.dir / "game.pak").unlink()

    def test_every_level_reports_and_stores_alike(self):
        # One loop writes the blocks whatever made them: the same files give
        # the same lines and entries, stored as they are or packed ahead.
        # (Wine shows no dangling link and no two names that differ in case.)
        taken = "\n<- Couldn't store this file: an earlier one has the same name!\n"
        self.write("a.txt", TEXT)
        self.write("empty.txt", b"")
        self.write("sub/large.bin", LARGE)
        files = [("a.txt", OK, TEXT), ("empty.txt", OK, b"")]
        if not WINDOWS:
            self.write("Same.txt", b"first")
            self.write("SAME.TXT", b"second")
            self.unreadable("b.txt")
            files += [("b.txt", NOT_OPENED, None), ("Same.txt", OK, b"first"), ("SAME.TXT", taken, None)]
        arguments = [name for name, _, _ in files] + [self.internal(self.dir / "sub" / "large.bin")]
        body = HEADING % "game.pak" + lines(*[(name, line) for name, line, _ in files],
                                            ("sub\\large.bin", OK)) + total(len(files) + 1)
        stored = [(name.encode(), data) for name, _, data in files if data is not None] + [(b"sub\\large.bin", LARGE)]
        for level in ("0", "1", "9"):
            with self.subTest(level=level):
                result = self.run_program("a", "-m" + level, "game.pak", *arguments)
                self.assertEqual(result.status, 0, result.out)
                self.assertEqual(result.body, body)
                self.assertEqual([(e.name, e.data) for e in self.entries()], stored)
                self.assertNoTempFile()
                (self.dir / "game.pak").unlink()

    def test_nothing_opened_and_nothing_old(self):
        self.unreadable("b.txt")
        result = self.run_program("a", "game.pak", "b.txt")
        self.assertEqual(result.body, HEADING % "game.pak" + lines(("b.txt", NOT_OPENED)) + total(1)
                         + "Deleting empty archive!\n\n")
        self.assertEqual(self.tree(), ["b.txt"])

    def test_unreadable_file_without_root(self):
        if os.geteuid() == 0:
            self.skipTest("root reads every file")
        self.write("a.txt", b"a")
        self.write("b.txt", b"b")
        os.chmod(self.dir / "b.txt", 0)
        result = self.run_program("a", "game.pak", "a.txt", "b.txt")
        self.assertEqual(result.body, HEADING % "game.pak" + lines(("a.txt", OK), ("b.txt", NOT_OPENED)) + total(2))
        self.assertEqual(self.names(), [b"a.txt"])


class Failures(AddCase):
    def test_unrecognized_archive(self):
        self.write("a.txt", b"a")
        for content in [b"PAK \x01\0\0\0\1\0\0\0", b"ZIP and more", b""]:
            with self.subTest(content=content):
                self.write("game.pak", content)
                result = self.run_program("a", "game", "a.txt")
                self.assertFatal(result, 5, "Couldn't recognize specified Mirvak's PAK-archive '%s\\game.pak'!\n\n"
                                 % self.internal(self.dir))
                self.assertUntouched("game.pak", content)
                self.assertNoTempFile()

    def test_temporary_file_cannot_be_created(self):
        self.write("a.txt", b"a")
        archive = build([Entry(b"old.txt", b"old")])
        self.write("game.pak", archive)
        (self.dir / "Ondrell.tmp").mkdir()
        self.assertFatal(self.run_program("a", "game.pak", "a.txt"), 6)
        self.assertUntouched("game.pak", archive)
        self.assertFatal(self.run_program("a", "nowhere/game.pak", "a.txt"), 6)
        self.assertFalse((self.dir / "nowhere").exists())

    def test_failed_rename_keeps_what_has_the_name(self):
        self.write("a.txt", b"a")
        self.write("game.pak/inside.txt", b"a directory, not an archive")
        result = self.run_program("a", "game.pak", "a.txt")
        self.assertFatal(result, 9, lines(("a.txt", OK)) + total(1))
        self.assertEqual(self.tree(), ["a.txt", "game.pak/", "game.pak/inside.txt"])

    def test_archive_that_exists_but_cannot_be_opened(self):
        self.skip_on_windows("Wine shows no dangling symbolic link, the archive that cannot be opened here")
        os.symlink(self.dir / "gone.pak", self.dir / "game.pak")
        self.write("a.txt", b"a")
        result = self.run_program("a", "game.pak", "a.txt")
        self.assertFatal(result, 7, "\nCouldn't open the archive '%s\\game.pak'." % self.internal(self.dir))
        self.assertTrue(os.path.islink(self.dir / "game.pak"))
        self.assertNoTempFile()

    def test_surviving_block_past_the_end_of_the_archive(self):
        self.write("a.txt", b"a")
        cut = build([Entry(b"one.txt", b"1"), Entry(b"two.txt", TEXT, flag=1)])[:-10]
        self.write("game.pak", cut)
        result = self.run_program("a", "game.pak", "a.txt")
        self.assertFatal(result, 7, lines(("a.txt", OK))
                         + "\nThe block of the entry 'two.txt' runs past the end of the archive.")
        self.assertUntouched("game.pak", cut)
        self.assertNoTempFile()


class Limits(AddCase):
    def test_file_too_large_for_an_entry(self):
        self.write("a.txt", b"a")
        with open(self.dir / "huge.bin", "wb") as huge:
            huge.truncate(2**31)  # sparse: nothing is written to the disk
        archive = build([Entry(b"old.txt", b"old")])
        self.write("game.pak", archive)
        result = self.run_program("a", "game.pak", "a.txt", "huge.bin")
        self.assertFatal(result, 9, "\nThe file '%s\\huge.bin' is larger than 2147483647 bytes, the most an archive "
                                    "entry holds." % self.internal(self.dir))
        self.assertUntouched("game.pak", archive)
        self.assertNoTempFile()

    def test_archive_that_would_grow_past_the_format(self):
        # One stored entry just under 2 GiB, kept sparse.
        size = 2**31 - 100
        head = build([Entry(b"big.bin", b"", size=size)])
        with open(self.dir / "game.pak", "wb") as archive:
            archive.write(head)
            archive.truncate(len(head) + size)
        self.write("a.txt", b"a" * 200)
        result = self.run_program("a", "game.pak", "a.txt")
        self.assertFatal(result, 9, lines(("a.txt", OK))
                         + "\nThe archive would grow past 2147483647 bytes, the most its format holds.")
        self.assertEqual(os.path.getsize(self.dir / "game.pak"), len(head) + size)
        with open(self.dir / "game.pak", "rb") as archive:
            self.assertEqual(archive.read(len(head)), head)
        self.assertNoTempFile()

    def test_stored_name_too_long(self):
        self.write("n" * 50, b"x")
        result = self.run_program("a", "-ap" + "p" * 205, "game.pak", "n" * 50)
        self.assertFatal(result, 3, "\nThe name under which '%s\\%s' would be stored is longer than 255 "
                                    "characters." % (self.internal(self.dir), "n" * 50))
        result = self.run_program("a", "-ap" + "p" * 204, "game.pak", "n" * 50)
        self.assertEqual(result.status, 0, result.out)
        self.assertEqual(self.names(), [("p" * 204 + "\\" + "n" * 50).encode()])

    def test_path_too_long(self):
        deep = "/".join(["d" * 50] * 6)
        self.write(deep + "/f.txt", b"f")
        archive = build([Entry(b"old.txt", b"old")])
        self.write("game.pak", archive)
        result = self.run_program("a", "-r", "game.pak")
        self.assertEqual(result.status, 3, result.out)
        self.assertIn("\nThe path '", result.out)
        self.assertTrue(result.out.endswith("' is longer than 259 characters, the most a path may have."
                                            "\nNot enough memory!\n"), result.out)
        self.assertUntouched("game.pak", archive)
        self.assertNoTempFile()

    def test_too_many_entries(self):
        old = [Entry(b"%05d" % i) for i in range(65600)]
        archive = build(old)
        self.write("game.pak", archive)
        self.write("a.txt", b"a")
        result = self.run_program("a", "game.pak", "a.txt")
        self.assertFatal(result, 3, "\nThe archive would hold more than 65600 entries, the most the program handles.")
        self.assertUntouched("game.pak", archive)
        self.assertNoTempFile()
        # Old entries and selected files are counted together, also when one
        # replaces the other.
        self.write("00001", b"new")
        self.assertEqual(self.run_program("a", "game.pak", "00001").status, 3)

    def test_an_archive_of_more_entries_than_it_may_hold_is_refused(self):
        # No update writes such an archive and no reader takes it; its
        # update stops with the same words before anything is selected.
        archive = build([Entry(b"%05d" % i) for i in range(65601)])
        self.write("game.pak", archive)
        self.write("a.txt", b"a")
        for command in (["a", "game.pak", "a.txt"], ["d", "game.pak", "00001"]):
            with self.subTest(command=command[0]):
                result = self.run_program(*command)
                self.assertFatal(result, 3,
                                 "\nThe archive would hold more than 65600 entries, the most the program handles.")
                self.assertUntouched("game.pak", archive)
                self.assertNoTempFile()
