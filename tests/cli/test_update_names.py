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
