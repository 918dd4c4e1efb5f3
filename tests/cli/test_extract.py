"""The "x" and "e" commands: output names, directories, the overwrite policy
and its questions, damaged entries, file times, names that would leave the
destination, and write errors."""

import os
import shutil
import unittest
import uuid

from ondrell_cli import CliTestCase, CORRUPTED, WINDOWS, progress, lines
from pak_format import Entry, build, damaged_stream

TEXT = b"The quick brown fox jumps over the lazy dog. " * 40
HEADING = "Extracting from '%s':\n\n"
OK = "Ok.\n"
REFUSED = "\n<- Couldn't create this file!\n"
QUESTION = "\n<- This file already exists. Overwrite ([Y]es, [N]o, [A]lways, n[E]ver)? "




class ExtractWithPaths(CliTestCase):
    def test_nested_directories_below_a_new_destination(self):
        self.write("game.pak", build([
            Entry(b"data\\maps\\a.bin", TEXT, flag=1),
            Entry(b"readme.txt", b"read me"),
            Entry(b"data\\b.txt", b"bee"),
        ]))
        result = self.run_program("x", "game.pak", "new/deeper/")
        self.assertEqual(result.status, 0, result.out)
        self.assertEqual(result.body, HEADING % "game.pak" + lines(
            ("data\\maps\\a.bin", OK), ("readme.txt", OK), ("data\\b.txt", OK)) + "\nTotal files: 3\n\n")
        self.assertEqual(self.tree(self.dir / "new"), [
            "deeper/", "deeper/data/", "deeper/data/b.txt", "deeper/data/maps/", "deeper/data/maps/a.bin",
            "deeper/readme.txt"])
        self.assertEqual(self.read("new/deeper/data/maps/a.bin"), TEXT)
        self.assertEqual(self.read("new/deeper/data/b.txt"), b"bee")

    def test_entries_that_leave_directories_and_come_back(self):
        # Each entry shares a part of its directories with the one before,
        # or none; '/' enters a directory as '\\' does.
        names = [b"a\\b\\c\\1.txt", b"a\\x\\2.txt", b"a\\b\\c\\3.txt", b"a/b/4.txt", b"e\\5.txt",
                 b"a\\b\\c\\d\\6.txt", b"7.txt", b"a\\\\b\\8.txt", b"a\\b\\c\\d\\9.txt", b"e\\a\\b\\10.txt"]
        self.write("game.pak", build([Entry(name, name) for name in names]))
        result = self.run_program("x", "game.pak", "out/")
        self.assertEqual(result.status, 0, result.out)
        self.assertIn(lines(*[(name.decode(), OK) for name in names]), result.body)
        written = {name.decode().replace("\\\\", "\\").replace("\\", "/"): name for name in names}
        self.assertEqual([path for path in self.tree(self.dir / "out") if not path.endswith("/")], sorted(written))
        for path, name in written.items():
            self.assertEqual(self.read("out/" + path), name)

    def test_without_destination_writes_below_the_current_directory(self):
        self.write("game.pak", build([Entry(b"data\\a.txt", b"A"), Entry(b"b.txt", b"B")]))
        result = self.run_program("x", "game.pak")
        self.assertEqual(result.status, 0, result.out)
        self.assertEqual(self.tree(), ["b.txt", "data/", "data/a.txt", "game.pak"])
        self.assertEqual(self.read("data/a.txt"), b"A")

    def test_masks_and_inner_path(self):
        self.write("game.pak", build([
            Entry(b"data\\maps\\a.bin", b"A"),
            Entry(b"DATA\\top.txt", b"T"),
            Entry(b"other\\c.txt", b"C"),
            Entry(b"database.txt", b"D"),
        ]))
        cases = [
            # (switches, masks, files written below the destination)
            (["-apdata"], [], ["database.txt", "maps/a.bin", "other/c.txt", "top.txt"]),
            (["-APdata/maps"], [], ["DATA/top.txt", "a.bin", "database.txt", "other/c.txt"]),
            (["-apdata"], ["data/maps/a.bin"], ["maps/a.bin"]),
            (["-apdata"], ["data"], ["maps/a.bin", "top.txt"]),
            (["-apdata"], ["maps/a.bin"], []),  # masks compare against the whole stored name
            ([], ["data"], ["DATA/top.txt", "data/maps/a.bin"]),
        ]
        for number, (switches, masks, expected) in enumerate(cases):
            with self.subTest(switches=switches, masks=masks):
                if expected == ["DATA/top.txt", "data/maps/a.bin"]:
                    self.skip_on_windows("names that differ in case only name one directory there")
                destination = f"out{number}"
                result = self.run_program("x", *switches, "game.pak", *masks, destination + "/")
                self.assertEqual(result.status, 0, result.out)
                written = self.tree(self.dir / destination) if (self.dir / destination).exists() else []
                files = [p for p in written if not p.endswith("/")]
                self.assertEqual(files, expected)
                self.assertIn(f"\nTotal files: {len(expected)}\n\n", result.body)

    def test_empty_entry_gives_an_empty_file(self):
        self.write("game.pak", build([Entry(b"empty.txt"), Entry(b"dir\\empty9.txt", flag=1)]))
        result = self.run_program("x", "game.pak", "out/")
        self.assertIn(lines(("empty.txt", OK), ("dir\\empty9.txt", OK)), result.body)
        self.assertEqual(self.read("out/empty.txt"), b"")
        self.assertEqual(self.read("out/dir/empty9.txt"), b"")

    def test_damaged_entry_creates_neither_file_nor_directories(self):
        self.write("game.pak", build([
            Entry(b"good.txt", TEXT, flag=1),
            Entry(b"deep\\er\\bad.bin", TEXT, flag=1, stream=damaged_stream(TEXT)),
            Entry(b"after.txt", b"after"),
        ]))
        for command in ("x", "e"):
            with self.subTest(command=command):
                result = self.run_program(command, "game.pak", f"{command}/")
                self.assertEqual(result.status, 0, result.out)
                self.assertEqual(result.body, HEADING % "game.pak" + lines(
                    ("good.txt", OK), ("deep\\er\\bad.bin", "CRC error!\n"), ("after.txt", OK))
                    + CORRUPTED + "\nTotal files: 3\n\n")
                self.assertEqual(self.tree(self.dir / command), ["after.txt", "good.txt"])

    def test_corrupted_message_belongs_to_the_archive_that_had_the_error(self):
        self.write("a.pak", build([Entry(b"bad.bin", TEXT, flag=1, stream=damaged_stream(TEXT))]))
        self.write("b.pak", build([Entry(b"fine.txt", b"fine")]))
        body = self.run_program("x", "*.pak", "out/").body
        self.assertEqual(body,
                         HEADING % "a.pak" + lines(("bad.bin", "CRC error!\n")) + CORRUPTED + "\nTotal files: 1\n\n"
                         + HEADING % "b.pak" + lines(("fine.txt", OK)) + "\nTotal files: 1\n\n")


class ExtractFlat(CliTestCase):
    def test_last_component_only_and_same_name_twice(self):
        self.write("game.pak", build([
            Entry(b"data\\maps\\same.bin", b"first"),
            Entry(b"other\\same.bin", b"second"),
            Entry(b"top.txt", b"top"),
        ]))
        result = self.run_program("e", "game.pak", "out/")
        self.assertEqual(result.status, 0, result.out)
        self.assertEqual(result.body, HEADING % "game.pak" + lines(
            ("data\\maps\\same.bin", OK), ("other\\same.bin", REFUSED), ("top.txt", OK)) + "\nTotal files: 3\n\n")
        self.assertEqual(self.tree(self.dir / "out"), ["same.bin", "top.txt"])
        self.assertEqual(self.read("out/same.bin"), b"first")

        result = self.run_program("e", "-o", "-y", "game.pak", "out/")
        self.assertIn(lines(("data\\maps\\same.bin", OK), ("other\\same.bin", OK)), result.body)
        self.assertEqual(self.read("out/same.bin"), b"second")

    def test_many_files_into_one_directory(self):
        # Enough new files for them to be made ahead of their turn: each
        # still gets its own data and bits, a name taken twice or there
        # already is kept, and no file is left over.
        names = [b"d%d\\f%02d.txt" % (number % 3, number) for number in range(60)]
        names[40] = b"other\\f07.txt"
        self.write("game.pak", build([Entry(name, name * (number % 5)) for number, name in enumerate(names)]))
        self.write("out/f50.txt", b"old")
        result = self.run_program("e", "game.pak", "out/")
        self.assertEqual(result.status, 0, result.out)
        refused = {40, 50}
        self.assertIn(lines(*[(name.decode(), REFUSED if number in refused else OK)
                              for number, name in enumerate(names)]), result.body)
        kept = {"f%02d.txt" % number: names[number] * (number % 5) for number in range(60) if number not in refused}
        self.assertEqual(self.tree(self.dir / "out"), sorted([*kept, "f50.txt"]))
        for name, data in kept.items():
            self.assertEqual(self.read("out/" + name), data)
        self.assertEqual(self.read("out/f50.txt"), b"old")
        if not WINDOWS:
            umask = os.umask(0)
            os.umask(umask)
            bits = {(self.dir / "out" / name).stat().st_mode & 0o7777 for name in kept}
            self.assertEqual(bits, {0o666 & ~umask})

    def test_inner_path_plays_no_part(self):
        self.write("game.pak", build([Entry(b"data\\maps\\a.bin", b"A")]))
        self.run_program("e", "-apdata/maps", "game.pak", "out/")
        self.assertEqual(self.tree(self.dir / "out"), ["a.bin"])


class OverwritePolicy(CliTestCase):
    def setUp(self):
        super().setUp()
        self.write("one.pak", build([Entry(b"a.txt", b"new a"), Entry(b"b.txt", b"new b"),
                                     Entry(b"fresh.txt", b"new fresh")]))
        self.write("two.pak", build([Entry(b"c.txt", b"new c")]))
        for name in ("a", "b", "c"):
            self.write(f"out/{name}.txt", f"old {name}")

    def contents(self):
        return {name: self.read(f"out/{name}.txt").decode() for name in ("a", "b", "c", "fresh")
                if (self.dir / f"out/{name}.txt").exists()}

    def test_existing_files_are_kept_without_o_also_with_y(self):
        for switches in ([], ["-y"]):
            with self.subTest(switches=switches):
                (self.dir / "out/fresh.txt").unlink(missing_ok=True)
                result = self.run_with_keys("x", *switches, "*.pak", "out/", keys="YYYY", prompt=")? ")
                self.assertEqual(result.status, 0, result.out)
                self.assertNotIn(QUESTION, result.out)
                self.assertIn(lines(("a.txt", REFUSED), ("b.txt", REFUSED), ("fresh.txt", OK)), result.body)
                self.assertEqual(self.contents(), {"a": "old a", "b": "old b", "c": "old c", "fresh": "new fresh"})

    def test_o_with_y_replaces_without_a_question(self):
        result = self.run_program("x", "-o", "-y", "*.pak", "out/")
        self.assertNotIn(QUESTION, result.out)
        self.assertIn(lines(("a.txt", OK), ("b.txt", OK), ("fresh.txt", OK)), result.body)
        self.assertEqual(self.contents(), {"a": "new a", "b": "new b", "c": "new c", "fresh": "new fresh"})

    def test_answers_through_the_terminal(self):
        q = QUESTION
        cases = [
            # keys; outcomes of a.txt, b.txt (one.pak) and c.txt (two.pak); contents afterwards
            ("yNx", [q + OK, q + REFUSED, q + REFUSED], ("new a", "old b", "old c")),
            ("Y1y", [q + OK, q + REFUSED, q + OK], ("new a", "old b", "new c")),
            # A holds for the rest of the run, the second archive included.
            ("na", [q + REFUSED, q + OK, OK], ("old a", "new b", "new c")),
            # After E no existing file is replaced or asked about, in this archive or the next.
            ("Ye", [q + OK, q + REFUSED, REFUSED], ("new a", "old b", "old c")),
            ("E", [q + REFUSED, REFUSED, REFUSED], ("old a", "old b", "old c")),
            # Ctrl+C and Esc are keys like others, and no answer.
            ("\x03nY", [q + REFUSED, q + REFUSED, q + OK], ("old a", "old b", "new c")),
            ("\x1bnY", [q + REFUSED, q + REFUSED, q + OK], ("old a", "old b", "new c")),
            # Keys without a character (cursor up, F1) answer with the default.
            (["\x1b[A", "\x1bOP", "y"], [q + REFUSED, q + REFUSED, q + OK], ("old a", "old b", "new c")),
        ]
        for keys, outcomes, contents in cases:
            with self.subTest(keys=keys):
                if keys[0] == "\x1b":
                    self.skip_on_windows("Wine's console holds a lone Esc from a terminal as the start "
                                         "of a key sequence and passes it on only with what follows")
                for name in ("a", "b", "c"):
                    self.write(f"out/{name}.txt", f"old {name}")
                (self.dir / "out/fresh.txt").unlink(missing_ok=True)
                result = self.run_with_keys("x", "-o", "*.pak", "out/", keys=keys, prompt=")? ")
                self.assertEqual(result.status, 0, result.out)
                self.assertEqual(result.body,
                                 HEADING % "one.pak"
                                 + lines(("a.txt", outcomes[0]), ("b.txt", outcomes[1]), ("fresh.txt", OK))
                                 + "\nTotal files: 3\n\n"
                                 + HEADING % "two.pak" + lines(("c.txt", outcomes[2])) + "\nTotal files: 1\n\n")
                self.assertEqual(self.contents(), dict(zip("abc", contents), fresh="new fresh"))

    def test_without_a_terminal_the_answer_is_no(self):
        result = self.run_program("x", "-o", "one.pak", "a.txt", "out/")
        self.assertIn(lines(("a.txt", QUESTION + REFUSED)), result.body)
        self.assertEqual(self.read("out/a.txt"), b"old a")

    def test_a_directory_of_the_same_name_counts_as_existing(self):
        (self.dir / "out/fresh.txt").mkdir()
        result = self.run_program("x", "one.pak", "fresh.txt", "out/")
        self.assertIn(lines(("fresh.txt", REFUSED)), result.body)
        result = self.run_program("x", "-o", "-y", "one.pak", "fresh.txt", "out/")
        self.assertIn(lines(("fresh.txt", REFUSED)), result.body)
        self.assertTrue((self.dir / "out/fresh.txt").is_dir())


class FileTimes(CliTestCase):
    ACCESS_NS = 1_000_000_000_123_456_789
    MODIFICATION_NS = 1_200_000_000_987_654_321

    def expected_times(self):
        """The times as this file system keeps them (it may round)."""
        probe = self.write("probe")
        os.utime(probe, ns=(self.ACCESS_NS, self.MODIFICATION_NS))
        status = probe.stat()
        probe.unlink()
        return status.st_atime_ns, status.st_mtime_ns

    def test_written_files_carry_the_archive_times(self):
        archive = self.write("game.pak", build([Entry(b"dir\\a.txt", TEXT, flag=1), Entry(b"empty.txt"),
                                                Entry(b"old.txt", b"replaced")]))
        self.write("out/old.txt", b"old")
        os.utime(archive, ns=(self.ACCESS_NS, self.MODIFICATION_NS))
        expected = self.expected_times()
        result = self.run_program("x", "-o", "-y", "game.pak", "out/")
        self.assertEqual(result.status, 0, result.out)
        for name in ("dir/a.txt", "empty.txt", "old.txt"):
            with self.subTest(name=name):
                status = (self.dir / "out" / name).stat()
                if WINDOWS:
                    # A FILETIME counts steps of 100 ns.
                    self.assertEqual(status.st_mtime_ns, expected[1] // 100 * 100)
                    self.skip_on_windows("the access time is not compared: Wine's C library reads "
                                         "a file as it opens it, so the archive's access time moves "
                                         "to now before the program takes it")
                self.assertEqual((status.st_atime_ns, status.st_mtime_ns), expected)


class NamesOutsideTheDestination(CliTestCase):
    """No stored name can make an extraction create or write anything outside
    its destination; the refused entry gets its own line and the run goes on."""

    def setUp(self):
        super().setUp()
        # A name at the root of the file system, unique to this run.
        self.root_name = f"ondrell-test-{uuid.uuid4().hex}"
        self.addCleanup(self.remove_root_files)

    def root_files(self):
        return [f"/{self.root_name}", f"/{self.root_name}.2"]

    def remove_root_files(self):
        for path in self.root_files():
            if os.path.lexists(path):
                os.unlink(path)

    def archive(self):
        root = self.root_name
        return [
            # names that climb out, start at a root, or name a drive or a data stream
            "..\\up.txt", "../up2.txt", "a\\..\\..\\up3.txt", "a/../../up4.txt", "a\\b/../../../up5.txt",
            "\\" + root, "/" + root + ".2", "C:drive.txt", "c:\\drive2.txt", "good.txt::$DATA",
            "a\\..", "..", "x\\..\\y.txt",
            # names that stay inside
            "good.txt", "dir\\.\\dot.txt", "..name.txt", "dir\\..x\\z.txt", "dir\\name..",
        ]

    def check(self, command, destination, refused, expected_tree):
        names = self.archive()
        if WINDOWS:
            # Windows would drop the dots that end a name: the file would get
            # another name, so it is refused there.
            refused = refused + ["dir\\name.."]
            expected_tree = [path for path in expected_tree if not path.endswith("name..")]
        self.write("work/game.pak", build([Entry(name.encode(), b"data") for name in names]))
        result = self.run_program(command, "game.pak", *([destination] if destination else []),
                                  cwd=self.dir / "work")
        self.assertEqual(result.status, 0, result.out)
        self.assertEqual(result.body, HEADING % "game.pak"
                         + lines(*[(name, REFUSED if name in refused else OK) for name in names])
                         + f"\nTotal files: {len(names)}\n\n")
        for path in self.root_files():
            self.assertFalse(os.path.lexists(path), path)
        self.assertEqual(self.tree(), sorted(["work/", "work/game.pak"] + expected_tree))

    def test_x_into_a_destination_or_the_current_directory(self):
        refused = self.archive()[:13]
        inside = ["good.txt", "dir/", "dir/dot.txt", "..name.txt", "dir/..x/", "dir/..x/z.txt", "dir/name.."]
        with self.subTest(destination="out/"):
            self.check("x", "out/", refused, ["work/out/"] + [f"work/out/{p}" for p in inside])
            self.assertEqual(self.read("work/out/dir/..x/z.txt"), b"data")
        shutil.rmtree(self.dir / "work")
        with self.subTest(destination=None):
            self.check("x", None, refused, [f"work/{p}" for p in inside])

    def test_e_checks_the_last_component(self):
        # "e" keeps what follows the last backslash; '/' stays in that part.
        refused = ["../up2.txt", "a/../../up4.txt", "a\\b/../../../up5.txt", "/" + self.root_name + ".2",
                   "C:drive.txt", "good.txt::$DATA", "a\\..", ".."]
        written = ["up.txt", "up3.txt", self.root_name, "drive2.txt", "y.txt",
                   "good.txt", "dot.txt", "..name.txt", "z.txt", "name.."]
        self.check("e", "out/", refused, ["work/out/"] + [f"work/out/{name}" for name in written])

    def test_empty_part_would_name_the_destination_itself(self):
        self.write("game.pak", build([Entry(b"dir\\", b"e"), Entry(b"data\\", b"x"), Entry(b"ok", b"ok")]))
        result = self.run_program("e", "game.pak", "out/")
        self.assertIn(lines(("dir\\", REFUSED), ("data\\", REFUSED), ("ok", OK)), result.body)
        result = self.run_program("x", "-apdata", "game.pak", "data", "out2/")
        self.assertIn(lines(("data\\", REFUSED)), result.body)
        self.assertEqual(self.tree(), ["game.pak", "out/", "out/ok"])

    def test_names_too_long_for_the_buffers_are_refused_not_cut(self):
        name = "a" * 128 + "\\" + "b" * 128  # 257 characters
        self.write("game.pak", build([Entry(name.encode(), b"long")]))
        result = self.run_program("x", "game.pak", "dd/")  # 260 characters with the destination
        self.assertIn(lines((name, REFUSED)), result.body)
        self.assertEqual(self.tree(), ["game.pak"])
        result = self.run_program("x", "game.pak", "d/")  # 259 characters: fits
        self.assertIn(lines((name, OK)), result.body)
        self.assertEqual(self.read(f"d/{'a' * 128}/{'b' * 128}"), b"long")


class WriteErrors(CliTestCase):
    def test_write_error_ends_with_code_8(self):
        # A file-size limit of 5 bytes (its signal ignored, so a write past it
        # fails): a small entry fails when the buffered data is written out
        # before the times, a large one already in the write itself.
        for size in (10, 3 * 1024 * 1024):
            with self.subTest(size=size):
                self.write("game.pak", build([Entry(b"full.bin", b"z" * size), Entry(b"next.txt", b"n")]))
                self.write("out/full.bin", b"old")
                result = self.run_program("x", "-o", "-y", "game.pak", "out/", file_size_limit=5)
                self.assertFatal(result, 8, body_ends=progress("full.bin"))
                # The file being written never took the name: the old one stays whole.
                self.assertEqual(self.tree(self.dir / "out"), ["full.bin"])
                self.assertEqual(self.read("out/full.bin"), b"old")


if __name__ == "__main__":
    unittest.main()
