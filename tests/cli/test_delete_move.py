"""The "d" and "m" commands: which entries a delete removes and what it
counts, and which source files a move removes, asks about or leaves alone.
Every archive a case leaves behind is parsed and checked against the rules
of the format."""

import os

from ondrell_cli import CliTestCase, progress, lines
from pak_format import Entry, build, parse

TEXT = b"The quick brown fox jumps over the lazy dog. " * 40
OK = "Ok.\n"
COULDNT = "Couldn't!\n"
NOT_OPENED = "\n<- Couldn't open this file!\n"
QUESTION = "\n<- Delete this file ([Y]es, [N]o, [A]lways)? "
EMPTY = "Deleting empty archive!\n\n"
WINDOWS = os.environ.get("ONDRELL_TARGET", "") == "windows"



def total(count):
    return "\nTotal files: %d\n\n" % count


def removal_pass(*pairs, removed):
    """What a move prints after its rebuild; the last line has no line end."""
    return "Deleting files:\n\n" + lines(*pairs) + "\nTotal files: %d" % removed


class Case(CliTestCase):
    def names(self, archive="game.pak"):
        return [e.name for e in parse(self.read(archive))]

    def contents(self, archive="game.pak"):
        return [(e.name, e.data) for e in parse(self.read(archive))]

    def dangling_link(self, name):
        """A file that the search finds (as an empty file) but that cannot
        be opened: as root no file can be made unreadable."""
        if WINDOWS:
            self.skipTest("Windows build: no symbolic links")
        os.symlink(self.dir / "missing-target", self.dir / name)


class Delete(Case):
    HEADING = "Deleting from '%s':\n\n"

    def test_names_and_the_entries_below_them(self):
        old = [Entry(b"a.txt", b"a"), Entry(b"A.TXT\\inner.txt", b"i"), Entry(b"data\\x.txt", b"x"),
               Entry(b"database.txt", b"db"), Entry(b"DATA\\y\\z.txt", TEXT, flag=1), Entry(b"data.txt", b"dt"),
               Entry(b"a.txt.bak", b"bak"), Entry(b"sub\\data\\w.txt", b"w")]
        cases = [
            (["A.txt"], [b"data\\x.txt", b"database.txt", b"DATA\\y\\z.txt", b"data.txt", b"a.txt.bak",
                         b"sub\\data\\w.txt"]),
            (["data"], [b"a.txt", b"A.TXT\\inner.txt", b"database.txt", b"data.txt", b"a.txt.bak",
                        b"sub\\data\\w.txt"]),
            (["data/y", "sub/data/w.txt"], [b"a.txt", b"A.TXT\\inner.txt", b"data\\x.txt", b"database.txt",
                                             b"data.txt", b"a.txt.bak"]),
            (["missing", "dat"], [e.name for e in old]),
        ]
        for masks, expected in cases:
            with self.subTest(masks=masks):
                self.write("game.pak", build(old))
                result = self.run_program("d", "game", *masks)
                self.assertEqual(result.status, 0, result.out)
                self.assertEqual(result.body, self.HEADING % "game.pak" + total(len(masks)))
                self.assertEqual(self.names(), expected)
                by_name = {e.name: e.data for e in old}
                self.assertEqual(self.contents(), [(name, by_name[name]) for name in expected])
                self.assertEqual(self.tree(), ["game.pak"])

    def test_masks_are_names_not_wildcards(self):
        old = [Entry(b"a.txt", b"a"), Entry(b"*.txt", b"star"), Entry(b"b?.txt", b"q"), Entry(b"bc.txt", b"bc")]
        self.write("game.pak", build(old))
        self.write("a.txt", b"a file that the mask also finds on the disk")
        self.assertEqual(self.run_program("d", "game.pak", "*.txt", "b?.txt").status, 0)
        self.assertEqual(self.names(), [b"a.txt", b"bc.txt"])

    def test_masks_that_match_nothing_keep_the_archive_as_it_was(self):
        archive = build([Entry(b"b.txt", b"b"), Entry(b"data\\a.txt", TEXT, flag=1)])
        self.write("game.pak", archive)
        result = self.run_program("d", "game.pak", "*.txt", "dat")
        self.assertEqual(result.body, self.HEADING % "game.pak" + total(2))
        self.assertEqual(self.read("game.pak"), archive)

    def test_total_counts_the_masks_and_the_directory_masks(self):
        self.write("data/sub/deep.txt", b"d")
        self.write("data/x.txt", b"x")
        self.write("other/o.txt", b"o")
        self.write("list.lst", b"data\r\nnothing\r\n")
        old = [Entry(b"data\\x.txt", b"x"), Entry(b"keep.txt", b"k")]
        cases = [
            # (arguments after the archive, total, entries left)
            ([], 1, [b"data\\x.txt", b"keep.txt"]),              # the default mask "*"
            (["nothing", "else"], 2, [b"data\\x.txt", b"keep.txt"]),
            (["data"], 2, [b"keep.txt"]),                          # "data" and "data\*"
            (["@list.lst"], 3, [b"keep.txt"]),
            (["-r", "data"], 3, [b"keep.txt"]),                    # and "data\sub\*"
            (["-r"], 4, [b"data\\x.txt", b"keep.txt"]),            # "*", "data\*", "other\*", "data\sub\*"
        ]
        for args, count, expected in cases:
            with self.subTest(args=args):
                self.write("game.pak", build(old))
                switches = [a for a in args if a.startswith("-")]
                masks = [a for a in args if not a.startswith("-")]
                result = self.run_program("d", *switches, "game.pak", *masks)
                self.assertEqual(result.body, self.HEADING % "game.pak" + total(count))
                self.assertEqual(self.names(), expected)

    def test_deleting_every_entry_removes_the_archive(self):
        for masks in (["a.txt", "b"], ["A.TXT", "B", "c"]):
            with self.subTest(masks=masks):
                self.write("game.pak", build([Entry(b"a.txt", b"a"), Entry(b"b\\c.txt", b"c")]))
                result = self.run_program("d", "game.pak", *masks)
                self.assertEqual(result.status, 0, result.out)
                self.assertEqual(result.body, self.HEADING % "game.pak" + total(len(masks)) + EMPTY)
                self.assertEqual(self.tree(), [])

    def test_missing_archive_creates_nothing(self):
        self.write("a.txt", b"a")
        result = self.run_program("d", "game", "a.txt")
        self.assertEqual(result.status, 0, result.out)
        self.assertEqual(result.body, self.HEADING % "game.pak" + total(1) + EMPTY)
        self.assertEqual(self.tree(), ["a.txt"])

    def test_inner_path_and_full_paths(self):
        old = [Entry(b"a.wav", b"1"), Entry(b"sounds\\a.wav", b"2"), Entry(b"fx\\b.wav", b"3"),
               Entry(b"sounds\\fx\\b.wav", b"4")]
        cases = [
            (["-apsounds"], ["a.wav"], [b"sounds\\a.wav", b"fx\\b.wav", b"sounds\\fx\\b.wav"]),
            (["-apsounds"], ["fx/b.wav"], [b"a.wav", b"sounds\\a.wav", b"sounds\\fx\\b.wav"]),
            (["-apsounds"], ["{cwd}/a.wav", "{cwd}/fx"], [b"a.wav", b"fx\\b.wav"]),
            ([], ["{cwd}/a.wav"], [b"sounds\\a.wav", b"fx\\b.wav", b"sounds\\fx\\b.wav"]),
        ]
        for switches, masks, expected in cases:
            with self.subTest(switches=switches, masks=masks):
                if any("{cwd}" in m for m in masks) and WINDOWS:
                    self.skipTest("Windows build: the current directory has another form there")
                self.write("game.pak", build(old))
                masks = [m.format(cwd=self.dir) for m in masks]
                self.assertEqual(self.run_program("d", *switches, "game.pak", *masks).status, 0)
                self.assertEqual(self.names(), expected)

    def test_unrecognized_archive_is_left_alone(self):
        # A count below 1 is damage: the entries after it stay, and so does
        # the archive, whatever the update would have removed or added.
        damaged_counts = [build([Entry(b"a.txt", b"abc")], count=count) for count in (0, -1)]
        for content in [b"ZIP and more", b""] + damaged_counts:
            for args in (["d", "game.pak", "nosuch"], ["a", "game.pak", "x.txt"]):
                with self.subTest(content=content, command=args[0]):
                    self.write("x.txt", b"x")
                    self.write("game.pak", content)
                    self.assertFatal(self.run_program(*args), 5)
                    self.assertEqual(self.read("game.pak"), content)
                    self.assertEqual(self.tree(), ["game.pak", "x.txt"])


class Move(Case):
    HEADING = "Moving to '%s':\n\n"

    def test_with_y_every_stored_file_is_removed(self):
        self.write("a.txt", TEXT)
        self.write("b.txt", b"bee")
        self.write("data/x.txt", b"x")
        self.write("game.pak", build([Entry(b"a.txt", b"stale"), Entry(b"old.txt", b"old")]))
        result = self.run_program("m", "-y", "-m9", "game", "a.txt", "b.txt", "data")
        self.assertEqual(result.status, 0, result.out)
        names = ("a.txt", "b.txt", "data\\x.txt")
        self.assertEqual(result.body, self.HEADING % "game.pak" + lines(*[(n, OK) for n in names]) + total(3)
                         + removal_pass(*[(n, OK) for n in names], removed=3))
        self.assertTrue(result.out.endswith("\nTotal files: 3"), "no line break after the last line")
        self.assertEqual(self.contents(), [(b"a.txt", TEXT), (b"b.txt", b"bee"), (b"data\\x.txt", b"x"),
                                           (b"old.txt", b"old")])
        self.assertEqual(self.tree(), ["data/", "game.pak"])

    def test_answers(self):
        cases = [
            # (keys, outcomes of a.txt and b.txt, files left); c.txt failed to
            # open and is never asked about
            ("YN", [OK, COULDNT], ["b.txt"]),
            ("ny", [COULDNT, OK], ["a.txt"]),
            ("a", [OK, OK], []),                               # A: no question for b.txt
            ("\x03\x1b", [COULDNT, COULDNT], ["a.txt", "b.txt"]),  # Ctrl+C and Esc are no answers
        ]
        self.dangling_link("c.txt")
        for keys, outcomes, left in cases:
            with self.subTest(keys=keys):
                self.write("a.txt", b"a")
                self.write("b.txt", b"b")
                result = self.run_with_keys("m", "game.pak", "a.txt", "b.txt", "c.txt", keys=keys, prompt=")? ")
                self.assertEqual(result.status, 0, result.out)
                passes = [("a.txt", QUESTION + outcomes[0])]
                passes.append(("b.txt", (QUESTION if keys != "a" else "") + outcomes[1]))
                passes.append(("c.txt", COULDNT))
                self.assertEqual(result.body, self.HEADING % "game.pak"
                                 + lines(("a.txt", OK), ("b.txt", OK), ("c.txt", NOT_OPENED)) + total(3)
                                 + removal_pass(*passes, removed=2 - len(left)))
                self.assertEqual(self.contents(), [(b"a.txt", b"a"), (b"b.txt", b"b")])
                self.assertEqual(self.tree(), sorted(left + ["c.txt", "game.pak"]))
                self.assertTrue(os.path.islink(self.dir / "c.txt"))
                (self.dir / "game.pak").unlink()
                for name in left:
                    (self.dir / name).unlink()

    def test_without_a_terminal_nothing_is_removed(self):
        self.write("a.txt", b"a")
        result = self.run_program("m", "game.pak", "a.txt")
        self.assertEqual(result.status, 0, result.out)
        self.assertTrue(result.body.endswith(removal_pass(("a.txt", QUESTION + COULDNT), removed=0)), result.out)
        self.assertEqual(self.contents(), [(b"a.txt", b"a")])
        self.assertEqual(self.tree(), ["a.txt", "game.pak"])

    def test_file_that_failed_to_open_survives_with_y(self):
        self.write("a.txt", b"a")
        self.dangling_link("b.txt")
        self.write("game.pak", build([Entry(b"b.txt", b"old b")]))
        result = self.run_program("m", "-y", "game.pak", "a.txt", "b.txt")
        self.assertEqual(result.body, self.HEADING % "game.pak" + lines(("a.txt", OK), ("b.txt", NOT_OPENED))
                         + total(2) + removal_pass(("a.txt", OK), ("b.txt", COULDNT), removed=1))
        self.assertEqual(self.contents(), [(b"a.txt", b"a"), (b"b.txt", b"old b")])
        self.assertTrue(os.path.islink(self.dir / "b.txt"))

    def test_nothing_stored_ends_with_an_empty_archive_and_removes_nothing(self):
        self.dangling_link("b.txt")
        result = self.run_program("m", "-y", "game.pak", "b.txt")
        self.assertEqual(result.status, 0, result.out)
        self.assertEqual(result.body, self.HEADING % "game.pak" + lines(("b.txt", NOT_OPENED)) + total(1) + EMPTY
                         + removal_pass(("b.txt", COULDNT), removed=0))
        self.assertEqual(self.tree(), ["b.txt"])

    def test_file_selected_twice_is_stored_and_offered_twice(self):
        self.write("a.txt", b"a")
        result = self.run_with_keys("m", "game.pak", "a.txt", "a.txt", keys="YY", prompt=")? ")
        self.assertEqual(result.body, self.HEADING % "game.pak" + lines(("a.txt", OK), ("a.txt", OK)) + total(2)
                         + removal_pass(("a.txt", QUESTION + OK), ("a.txt", QUESTION + COULDNT), removed=1))
        self.assertEqual(self.contents(), [(b"a.txt", b"a"), (b"a.txt", b"a")])
        self.assertEqual(self.tree(), ["game.pak"])

    def test_every_name_of_a_hard_linked_file_is_removed(self):
        # Removing the first name changes the file's change time; the
        # second name is still the file that was stored.
        self.write("a.txt", b"a")
        os.link(self.dir / "a.txt", self.dir / "b.txt")
        result = self.run_program("m", "-y", "game.pak", "a.txt", "b.txt")
        self.assertTrue(result.body.endswith(removal_pass(("a.txt", OK), ("b.txt", OK), removed=2)), result.out)
        self.assertEqual(self.contents(), [(b"a.txt", b"a"), (b"b.txt", b"a")])
        self.assertEqual(self.tree(), ["game.pak"])

    def test_the_archive_itself_is_never_offered(self):
        # With -r the current directory's tree holds the archive sub\game.pak
        # and its temporary file; "sub\x\..\game.pak" names the archive as
        # well. Neither is selected under any spelling, so neither is stored
        # or offered for removal.
        self.write("a.txt", b"a")
        self.write("sub/game.pak", build([Entry(b"old.txt", b"old")]))
        result = self.run_with_keys("m", "-r", "sub/game.pak", keys="Y", prompt=")? ")
        self.assertEqual(result.status, 0, result.out)
        self.assertTrue(result.body.endswith(removal_pass(("a.txt", QUESTION + OK), removed=1)), result.out)
        self.assertEqual(self.tree(), ["sub/", "sub/game.pak"])
        self.assertEqual(self.names("sub/game.pak"), [b"a.txt", b"old.txt"])

        before = self.read("sub/game.pak")
        (self.dir / "sub" / "x").mkdir()
        for switches in (["-m9"], ["-y"]):
            with self.subTest(switches=switches):
                result = self.run_with_keys("m", *switches, "sub/game.pak", "sub/x/../game.pak", "./sub/game.pak",
                                            keys="YY", prompt=")? ")
                self.assertTrue(result.body.endswith(total(0) + removal_pass(removed=0)), result.out)
                self.assertEqual(self.read("sub/game.pak"), before)

    def test_file_changed_after_it_was_stored_stays(self):
        # The file grows while the question waits for its answer: the archive
        # holds only what was read, so the file is not removed.
        self.write("a.txt", b"a")
        self.write("log.txt", b"first line\n")

        class KeysAfterGrowing(str):
            def __getitem__(keys, index):
                with open(self.dir / "log.txt", "ab") as log:
                    log.write(b"second line\n")
                return str.__getitem__(keys, index)

        result = self.run_with_keys("m", "game.pak", "log.txt", "a.txt", keys=KeysAfterGrowing("YY"), prompt=")? ")
        self.assertTrue(result.body.endswith(removal_pass(
            ("log.txt", QUESTION + COULDNT), ("a.txt", QUESTION + OK), removed=1)), result.out)
        self.assertEqual(self.contents(), [(b"log.txt", b"first line\n"), (b"a.txt", b"a")])
        self.assertEqual(self.read("log.txt"), b"first line\nsecond line\nsecond line\n")

    def test_file_rewritten_or_replaced_after_it_was_stored_stays(self):
        # The change comes while the question waits for its answer, and
        # keeps the length: only the file's identity and times tell.
        def rewrite(path):
            times = os.stat(path)
            path.write_bytes(b"other text")
            os.utime(path, ns=(times.st_atime_ns, times.st_mtime_ns))  # the modification time put back

        def replace(path):
            self.write("new.txt", b"other text")
            os.replace(self.dir / "new.txt", path)

        for change in (rewrite, replace):
            with self.subTest(change=change.__name__):
                self.write("notes.txt", b"first text")
                self.write("a.txt", b"a")
                notes = self.dir / "notes.txt"

                class KeysAfterChange(str):
                    def __getitem__(keys, index):
                        if index == 0:
                            change(notes)
                        return str.__getitem__(keys, index)

                result = self.run_with_keys("m", "game.pak", "notes.txt", "a.txt", keys=KeysAfterChange("YY"),
                                            prompt=")? ")
                self.assertTrue(result.body.endswith(removal_pass(
                    ("notes.txt", QUESTION + COULDNT), ("a.txt", QUESTION + OK), removed=1)), result.out)
                self.assertEqual(self.contents(), [(b"notes.txt", b"first text"), (b"a.txt", b"a")])
                self.assertEqual(self.read("notes.txt"), b"other text")
                (self.dir / "game.pak").unlink()

    def test_a_fatal_stop_of_the_rebuild_removes_no_source(self):
        cut = build([Entry(b"one.txt", b"1"), Entry(b"two.txt", TEXT, flag=1)])[:-10]
        cases = [
            # (archive content, or a directory in its place; exit status; output before the message)
            (b"ZIP and more", 5, None),
            (cut, 7, lines(("a.txt", OK), ("b.txt", OK))
             + "\nThe block of the entry 'two.txt' runs past the end of the archive."),
            ("directory", 9, lines(("a.txt", OK), ("b.txt", OK)) + total(2)),
        ]
        for content, status, body_ends in cases:
            with self.subTest(status=status):
                self.write("a.txt", b"a")
                self.write("b.txt", TEXT)
                if content == "directory":
                    self.write("game.pak/inside.txt", b"a directory, not an archive")
                else:
                    self.write("game.pak", content)
                result = self.run_program("m", "-y", "game.pak", "a.txt", "b.txt")
                self.assertFatal(result, status, body_ends)
                self.assertNotIn("Deleting files:", result.out)
                self.assertEqual((self.read("a.txt"), self.read("b.txt")), (b"a", TEXT))
                if content == "directory":
                    self.assertEqual(self.tree(), ["a.txt", "b.txt", "game.pak/", "game.pak/inside.txt"])
                    (self.dir / "game.pak" / "inside.txt").unlink()
                    (self.dir / "game.pak").rmdir()
                else:
                    self.assertEqual(self.read("game.pak"), content)
                    self.assertEqual(self.tree(), ["a.txt", "b.txt", "game.pak"])
                    (self.dir / "game.pak").unlink()
