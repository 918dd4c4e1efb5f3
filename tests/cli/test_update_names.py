"""Slips that must cost no file in an update: a trailing separator on the
last argument, names that code page 437 cannot hold exactly, and two files
of one run under one stored name. Each case checks the archive's entries,
the console lines, the exit status and which files stay on the disk."""

import os

from ondrell_cli import CliTestCase, EXIT_MESSAGES, WINDOWS, lines
from pak_format import Entry, build, parse

OK = "Ok.\n"
COULDNT = "Couldn't!\n"
NOT_EXACT = "\n<- Couldn't store this name exactly in code page 437!\n"
NAME_TAKEN = "\n<- Couldn't store this file: an earlier one has the same name!\n"
EMPTY = "Deleting empty archive!\n\n"


def total(count):
    return "\nTotal files: %d\n\n" % count


def removal_pass(*pairs, removed):
    return "Deleting files:\n\n" + lines(*pairs) + "\nTotal files: %d" % removed


def shown(name):
    """A name as the console shows it: in code page 437, best fit where it
    has no exact form (as every name on the console)."""
    return name.replace("\u20ac", "?").replace("\u2122", "T")


class Case(CliTestCase):
    def clear(self):
        for path in sorted(self.dir.rglob("*"), reverse=True):
            path.rmdir() if path.is_dir() and not path.is_symlink() else path.unlink()

    def contents(self, archive="game.pak"):
        if not (self.dir / archive).exists():
            return None
        return [(e.name, e.data) for e in parse(self.read(archive))]

    def check(self, result, body, contents, tree, archive="game.pak"):
        self.assertEqual(result.status, 0, result.out)
        self.assertEqual(result.body, body)
        self.assertEqual(self.contents(archive), contents)
        self.assertEqual(self.tree(), tree)


class TrailingSeparator(Case):
    """For a, u, m and d a last argument that ends in a separator names the
    directory, exactly as it would without the separator; it is never a
    destination that turns the masks into "*"."""

    def make_tree(self):
        self.write("top.txt", b"top")
        self.write("sfx/a.wav", b"a")
        self.write("sfx/sub/b.wav", b"b")

    def test_updates_take_the_directory(self):
        sfx = [(b"sfx\\a.wav", b"a")]
        sfx_all = sfx + [(b"sfx\\sub\\b.wav", b"b")]
        tree = ["sfx/", "sfx/a.wav", "sfx/sub/", "sfx/sub/b.wav", "top.txt"]
        adding, moving = "Adding to 'game.pak':\n\n", "Moving to 'game.pak':\n\n"
        cases = [
            # (command and switches, last argument, body, entries, files left besides game.pak)
            (["a"], "sfx/", adding + lines(("sfx\\a.wav", OK)) + total(1), sfx, tree),
            (["u"], 'sfx"', adding + lines(("sfx\\a.wav", OK)) + total(1), sfx, tree),
            (["a", "-r"], "sfx//", adding + lines(("sfx\\a.wav", OK), ("sfx\\sub\\b.wav", OK)) + total(2),
             sfx_all, tree),
            (["m", "-y"], "sfx/", moving + lines(("sfx\\a.wav", OK)) + total(1)
             + removal_pass(("sfx\\a.wav", OK), removed=1), sfx, ["sfx/", "sfx/sub/", "sfx/sub/b.wav", "top.txt"]),
            (["m", "-r", "-y"], "sfx/", moving + lines(("sfx\\a.wav", OK), ("sfx\\sub\\b.wav", OK)) + total(2)
             + removal_pass(("sfx\\a.wav", OK), ("sfx\\sub\\b.wav", OK), removed=2), sfx_all,
             ["sfx/", "sfx/sub/", "top.txt"]),
        ]
        for switches, last, body, entries, left in cases:
            with self.subTest(switches=switches, last=last):
                if last.endswith('"'):
                    self.skip_on_windows("a closing quote reaches the program only from cmd")
                # The same run without the separator gives the same.
                for argument in (last, last.rstrip('/"')):
                    self.clear()
                    self.make_tree()
                    result = self.run_program(*switches, "game.pak", argument)
                    self.check(result, body, entries, sorted(left + ["game.pak"]))

    def test_delete_takes_the_entries_below_the_directory(self):
        old = [Entry(b"data\\maps\\a.map", b"a"), Entry(b"data\\maps\\deep\\b.map", b"b"),
               Entry(b"data\\readme.txt", b"r"), Entry(b"datamaps.txt", b"d")]
        kept = [(b"data\\readme.txt", b"r"), (b"datamaps.txt", b"d")]
        heading = "Deleting from 'game.pak':\n\n"
        cases = [
            # (switches, directory on the disk too, total: the mask and the directory masks it adds)
            ([], False, 1),
            (["-r"], False, 1),
            ([], True, 2),       # "data\maps" names a directory here: its mask "data\maps\*" counts
            (["-r"], True, 3),   # and with -r its subdirectory's mask too
        ]
        for switches, on_disk, count in cases:
            for argument in ("data/maps/", "data/maps"):
                with self.subTest(switches=switches, on_disk=on_disk, argument=argument):
                    self.clear()
                    self.write("game.pak", build(old))
                    if on_disk:
                        self.write("data/maps/deep/c.map", b"c")
                    result = self.run_program("d", *switches, "game.pak", argument)
                    tree = ["data/", "data/maps/", "data/maps/deep/", "data/maps/deep/c.map"] if on_disk else []
                    self.check(result, heading + total(count), kept, sorted(tree + ["game.pak"]))


class ExactNames(Case):
    """A file is stored under its own name or not at all: a name that code
    page 437 cannot hold exactly gets a line that says so, no entry, and a
    move keeps the file."""

    FILES = {"aT.txt": b"T", "a\u20ac.txt": b"euro", "a\u2122.txt": b"tm", "a\u4e2d.txt": b"cjk",
             "caf\u00e9.txt": b"cafe", "\u65e5\u672c/x.txt": b"x"}
    TREE = sorted(["aT.txt", "a\u20ac.txt", "a\u2122.txt", "a\u4e2d.txt", "caf\u00e9.txt", "\u65e5\u672c/",
                   "\u65e5\u672c/x.txt"])

    def test_names_are_stored_exactly_or_refused(self):
        everything = [("a?.txt", NOT_EXACT), ("aT.txt", OK), ("a?.txt", NOT_EXACT), ("aT.txt", NOT_EXACT),
                      ("caf\u00e9.txt", OK)]
        stored = [(b"aT.txt", b"T"), (b"caf\x82.txt", b"cafe")]
        gone = ["aT.txt", "caf\u00e9.txt"]
        adding, moving = "Adding to 'game.pak':\n\n", "Moving to 'game.pak':\n\n"
        cases = [
            # (arguments, body after the banner, entries, files removed)
            (["a", "game.pak", "aT.txt", "a\u2122.txt"],
             adding + lines(("aT.txt", OK), ("aT.txt", NOT_EXACT)) + total(2), [(b"aT.txt", b"T")], []),
            (["m", "-y", "game.pak", "aT.txt", "a\u2122.txt"],
             moving + lines(("aT.txt", OK), ("aT.txt", NOT_EXACT)) + total(2)
             + removal_pass(("aT.txt", OK), ("aT.txt", COULDNT), removed=1), [(b"aT.txt", b"T")], ["aT.txt"]),
            (["a", "game.pak", "*.txt"], adding + lines(*everything) + total(5), stored, []),
            (["m", "-y", "game.pak", "*.txt"], moving + lines(*everything) + total(5)
             + removal_pass(*[(name, OK if outcome == OK else COULDNT) for name, outcome in everything], removed=2),
             stored, gone),
            # With -r a directory whose name the ANSI page cannot hold is refused in place of its files.
            (["m", "-r", "-y", "game.pak"], moving + lines(("??", NOT_EXACT), *everything) + total(6)
             + removal_pass(("??", COULDNT), *[(name, OK if outcome == OK else COULDNT)
                                               for name, outcome in everything], removed=2), stored, gone),
            (["a", "-apmen\u00fc", "game.pak", "caf\u00e9.txt"], adding + lines(("caf\u00e9.txt", OK)) + total(1),
             [(b"men\x81\\caf\x82.txt", b"cafe")], []),
        ]
        for arguments, body, entries, removed in cases:
            with self.subTest(arguments=arguments):
                self.clear()
                for name, content in self.FILES.items():
                    self.write(name, content)
                result = self.run_program(*arguments)
                left = [path for path in self.TREE if path not in removed]
                self.check(result, body, entries, sorted(left + ["game.pak"]))

    def test_texts_that_do_not_convert_exactly_stop_an_update(self):
        cases = [
            # (arguments, explanation before the message of code 1)
            (["a", "game.pak", "a\u4e2d.txt"],
             "\nThe argument 'a?.txt' has a character that the ANSI code page cannot hold exactly."),
            (["m", "-y", "game.pak", "caf\u00e9.txt", "\u65e5\u672c/"],
             "\nThe argument '??' has a character that the ANSI code page cannot hold exactly."),
            (["d", "game.pak", "@l.lst"],
             "\nLine 2 of the list file 'l.lst' has a character that the ANSI code page cannot hold exactly."),
            (["a", "-ap\u2122", "game.pak", "caf\u00e9.txt"],
             "\nThe path of the switch -ap has a character that code page 437 cannot hold exactly."),
        ]
        for arguments, explanation in cases:
            with self.subTest(arguments=arguments):
                self.clear()
                for name, content in self.FILES.items():
                    self.write(name, content)
                self.write("l.lst", b"caf\x82.txt\r\n\xb0.txt\r\n")  # a light shade: no ANSI form
                self.write("game.pak", build([Entry(b"caf\x82.txt", b"old")]))
                before = self.read("game.pak")
                result = self.run_program(*arguments)
                self.assertEqual(result.status, 1, result.out)
                self.assertEqual(result.body, explanation + EXIT_MESSAGES[1])
                self.assertEqual(self.read("game.pak"), before)
                self.assertEqual(self.tree(), sorted(self.TREE + ["game.pak", "l.lst"]))
        # The reading commands take such texts as before.
        self.assertEqual(self.run_program("l", "game.pak", "@l.lst").status, 0)

    def test_a_current_directory_the_ansi_page_cannot_hold(self):
        # The ANSI text of the current directory "日本" is "??", which names
        # the sibling directory "??" (and, as a pattern, every two-letter
        # name): the paths of a run are taken from where it runs, never from
        # that text.
        here = "\u65e5\u672c"
        old = build([Entry(b"old.txt", b"old")])
        tree = ["??/", "??/game.pak", here + "/", here + "/game.pak", here + "/sub/", here + "/sub/y.txt",
                here + "/x.txt"]
        cases = [
            # (arguments, body after the banner, entries of the archive, paths added and removed)
            (["a", "-r", "-apin", "game.pak"],
             "Adding to 'game.pak':\n\n" + lines(("x.txt", OK), ("sub\\y.txt", OK)) + total(2),
             [(b"in\\x.txt", b"x"), (b"in\\sub\\y.txt", b"y"), (b"old.txt", b"old")], [], []),
            (["m", "-y", "game.pak", "x.txt"],
             "Moving to 'game.pak':\n\n" + lines(("x.txt", OK)) + total(1)
             + removal_pass(("x.txt", OK), removed=1),
             [(b"x.txt", b"x"), (b"old.txt", b"old")], [], [here + "/x.txt"]),
            (["d", "game.pak", "old.txt"], "Deleting from 'game.pak':\n\n" + total(1) + EMPTY,
             None, [], [here + "/game.pak"]),
            # The reading commands work there as anywhere.
            (["x", "game.pak", "out/"], "Extracting from 'game.pak':\n\n" + lines(("old.txt", OK)) + total(1),
             [(b"old.txt", b"old")], [here + "/out/", here + "/out/old.txt"], []),
            (["e", "game.pak"], "Extracting from 'game.pak':\n\n" + lines(("old.txt", OK)) + total(1),
             [(b"old.txt", b"old")], [here + "/old.txt"], []),
        ]
        for arguments, body, entries, added, removed in cases:
            with self.subTest(arguments=arguments):
                self.clear()
                self.write("??/game.pak", old)
                self.write(here + "/game.pak", old)
                self.write(here + "/x.txt", b"x")
                self.write(here + "/sub/y.txt", b"y")
                result = self.run_program(*arguments, cwd=self.dir / here)
                self.check(result, body, entries, sorted(set(tree + added) - set(removed)),
                           archive=here + "/game.pak")
                self.assertEqual(self.read("??/game.pak"), old)


class OneFilePerName(Case):
    """Two files of one run whose stored names are equal ignoring case (as
    the archive compares names): the first is stored, each later one refused."""

    def test_the_first_file_under_a_name_is_stored(self):
        # On Linux Readme.txt and README.TXT are two files (and so they are
        # for the Windows build under Wine, which shows the Linux directory).
        adding, moving = "Adding to 'game.pak':\n\n", "Moving to 'game.pak':\n\n"
        both = ["README.TXT", "Readme.txt"]
        cases = [
            # (arguments, body after the banner, entries, files left)
            (["a", "game.pak", "Readme.txt", "README.TXT"],
             adding + lines(("Readme.txt", OK), ("README.TXT", NAME_TAKEN)) + total(2),
             [(b"Readme.txt", b"mixed")], both),
            (["m", "-y", "game.pak", "Readme.txt", "README.TXT"],
             moving + lines(("Readme.txt", OK), ("README.TXT", NAME_TAKEN)) + total(2)
             + removal_pass(("Readme.txt", OK), ("README.TXT", COULDNT), removed=1),
             [(b"Readme.txt", b"mixed")], ["README.TXT"]),
            (["m", "-y", "game.pak", "*.txt"],  # the search gives README.TXT first
             moving + lines(("README.TXT", OK), ("Readme.txt", NAME_TAKEN)) + total(2)
             + removal_pass(("README.TXT", OK), ("Readme.txt", COULDNT), removed=1),
             [(b"README.TXT", b"UPPER")], ["Readme.txt"]),  # which replaces the old entry
        ]
        for arguments, body, entries, left in cases:
            with self.subTest(arguments=arguments):
                self.clear()
                self.write("Readme.txt", b"mixed")
                self.write("README.TXT", b"UPPER")
                if "*.txt" in arguments:
                    self.write("game.pak", build([Entry(b"readme.txt", b"old")]))
                    left = left + ["game.pak"]
                result = self.run_program(*arguments)
                self.check(result, body, entries, sorted(set(left + ["game.pak"])))

    def test_inner_path_makes_two_files_one_name(self):
        # -apx stores a.txt as x\a.txt, the name that x/a.txt keeps as it is.
        self.write("a.txt", b"top")
        self.write("x/a.txt", b"inner")
        result = self.run_program("m", "-y", "-apx", "game.pak", "a.txt", "x/a.txt")
        self.check(result, "Moving to 'game.pak':\n\n" + lines(("a.txt", OK), ("x\\a.txt", NAME_TAKEN)) + total(2)
                   + removal_pass(("a.txt", OK), ("x\\a.txt", COULDNT), removed=1),
                   [(b"x\\a.txt", b"top")], ["game.pak", "x/", "x/a.txt"])
