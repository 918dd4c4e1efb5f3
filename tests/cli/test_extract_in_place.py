"""What an extraction finds in its destination: symbolic links, FIFOs,
sockets and devices, names that look like patterns, the archive being read,
and the names that Windows takes for devices. Nothing is written through a
link or into anything but a regular file, and nothing outside the
destination changes."""

import os
import socket
import stat
import unittest

from ondrell_cli import CliTestCase, WINDOWS, lines, progress
from pak_format import Entry, build
from test_extract import HEADING, OK, REFUSED

NO_LINKS_ON_WINE = "Wine follows the file system's symbolic links and shows them as what they lead to"


class LinksBelowTheDestination(CliTestCase):
    def setUp(self):
        super().setUp()
        self.skip_on_windows(NO_LINKS_ON_WINE)
        self.write("elsewhere/target.txt", b"target")
        os.utime(self.dir / "elsewhere/target.txt", ns=(10**18, 10**18))

    def outside_unchanged(self):
        self.assertEqual(self.tree(self.dir / "elsewhere"), ["target.txt"])
        self.assertEqual(self.read("elsewhere/target.txt"), b"target")
        self.assertEqual((self.dir / "elsewhere/target.txt").stat().st_mtime_ns, 10**18)

    def test_a_link_in_place_of_a_directory_is_never_entered(self):
        self.write("game.pak", build([Entry(b"data\\f.txt", b"f"), Entry(b"data\\sub\\g.txt", b"g"),
                                      Entry(b"ok.txt", b"ok")]))
        (self.dir / "out").mkdir()
        (self.dir / "out/data").symlink_to("../elsewhere")
        for switches in ([], ["-o", "-y"]):
            with self.subTest(switches=switches):
                result = self.run_program("x", *switches, "game.pak", "out/")
                self.assertEqual(result.status, 0, result.out)
                self.assertIn(lines(("data\\f.txt", REFUSED), ("data\\sub\\g.txt", REFUSED), ("ok.txt", OK)),
                              result.body)
                self.outside_unchanged()
                self.assertTrue((self.dir / "out/data").is_symlink())

    def test_a_link_in_place_of_the_file_is_refused_or_replaced(self):
        self.write("game.pak", build([Entry(b"file.txt", b"entry data")]))
        cases = [
            # link target; switches; outcome
            ("../elsewhere/target.txt", [], REFUSED),
            ("../elsewhere/target.txt", ["-o", "-y"], OK),
            ("../elsewhere/new.txt", [], REFUSED),  # dangling: would create a file outside
            ("../elsewhere/new.txt", ["-o", "-y"], OK),
            ("../elsewhere", ["-o", "-y"], OK),  # a link to a directory
        ]
        for target, switches, outcome in cases:
            with self.subTest(target=target, switches=switches):
                link = self.dir / "out/file.txt"
                link.parent.mkdir(exist_ok=True)
                link.unlink(missing_ok=True)
                link.symlink_to(target)
                result = self.run_program("x", *switches, "game.pak", "out/")
                self.assertEqual(result.status, 0, result.out)
                self.assertIn(lines(("file.txt", outcome)), result.body)
                self.outside_unchanged()
                if outcome == OK:
                    self.assertFalse(link.is_symlink())
                    self.assertEqual(self.read("out/file.txt"), b"entry data")
                else:
                    self.assertEqual(os.readlink(link), target)

    def test_a_directory_swapped_for_a_link_during_the_run_is_not_followed(self):
        # While the run asks about d\first.txt, d is moved away and a link to
        # a directory outside takes its name: the run goes on in the directory
        # it entered, wherever that is now, and never through the link.
        self.write("game.pak", build([Entry(b"d\\first.txt", b"1"), Entry(b"d\\second.txt", b"2"),
                                      Entry(b"d\\sub\\third.txt", b"3"), Entry(b"e\\fourth.txt", b"4"),
                                      Entry(b"d\\fifth.txt", b"5")]))
        self.write("out/d/first.txt", b"old")

        def swap():
            os.rename(self.dir / "out/d", self.dir / "out/moved")
            (self.dir / "out/d").symlink_to("../elsewhere")

        result = self.run_with_keys("x", "-o", "game.pak", "out/", keys="y", on_question=swap)
        self.assertEqual(result.status, 0, result.out)
        self.assertIn(progress("d\\second.txt") + OK + progress("d\\sub\\third.txt") + OK, result.out)
        self.assertIn(lines(("e\\fourth.txt", OK), ("d\\fifth.txt", REFUSED)), result.out)
        self.outside_unchanged()
        self.assertEqual(os.readlink(self.dir / "out/d"), "../elsewhere")
        self.assertEqual(self.tree(self.dir / "out/moved"), ["first.txt", "second.txt", "sub/", "sub/third.txt"])
        self.assertEqual(self.read("out/moved/first.txt"), b"1")

    def test_the_destination_itself_may_be_a_link(self):
        self.write("game.pak", build([Entry(b"dir\\f.txt", b"f")]))
        (self.dir / "real").mkdir()
        (self.dir / "chosen").symlink_to("real")
        result = self.run_program("x", "game.pak", "chosen/")
        self.assertIn(lines(("dir\\f.txt", OK)), result.body)
        self.assertEqual(self.read("real/dir/f.txt"), b"f")


class SpecialFilesInTheWay(CliTestCase):
    """Anything that has the name counts as existing; only a regular file is
    ever opened for writing, with or without -o."""

    def setUp(self):
        super().setUp()
        self.skip_on_windows("FIFOs, sockets and devices are files of this system only")

    def test_fifo_and_socket(self):
        self.write("game.pak", build([Entry(b"fifo", b"f"), Entry(b"sock", b"s"), Entry(b"after.txt", b"a")]))
        (self.dir / "out").mkdir()
        os.mkfifo(self.dir / "out/fifo")
        server = socket.socket(socket.AF_UNIX)
        self.addCleanup(server.close)
        server.bind(str(self.dir / "out/sock"))
        for switches in ([], ["-o", "-y"]):
            with self.subTest(switches=switches):
                result = self.run_program("x", *switches, "game.pak", "out/", timeout=20)
                self.assertEqual(result.status, 0, result.out)
                self.assertIn(lines(("fifo", REFUSED), ("sock", REFUSED)), result.body)
                self.assertTrue(stat.S_ISFIFO((self.dir / "out/fifo").lstat().st_mode))
                self.assertTrue(stat.S_ISSOCK((self.dir / "out/sock").lstat().st_mode))
                (self.dir / "out/after.txt").unlink()

    @unittest.skipUnless(os.path.exists("/dev/null"), "needs /dev/null")
    def test_a_device_is_never_written(self):
        self.write("game.pak", build([Entry(b"null", b"not for the device")]))
        before = os.stat("/dev/null")
        for switches in ([], ["-o", "-y"]):
            with self.subTest(switches=switches):
                result = self.run_program("x", *switches, "game.pak", "/dev/")
                self.assertEqual(result.status, 0, result.out)
                self.assertIn(lines(("null", REFUSED)), result.body)
        self.assertEqual(os.stat("/dev/null").st_mtime_ns, before.st_mtime_ns)


class NamesAreLookedUpExactly(CliTestCase):
    def test_a_stored_wildcard_is_a_character_not_a_pattern(self):
        self.write("game.pak", build([Entry(b"*.txt", b"star"), Entry(b"?.bin", b"question")]))
        self.write("out/other.txt", b"other")
        self.write("out/x.bin", b"x")
        # With -o and no terminal, a question would be answered "no".
        result = self.run_program("x", "-o", "game.pak", "out/")
        self.assertEqual(result.status, 0, result.out)
        if WINDOWS:
            # Windows cannot make such a name: refused on the line, never asked about.
            self.assertIn(lines(("*.txt", REFUSED), ("?.bin", REFUSED)), result.body)
            self.assertEqual(self.tree(self.dir / "out"), ["other.txt", "x.bin"])
        else:
            self.assertIn(lines(("*.txt", OK), ("?.bin", OK)), result.body)
            self.assertEqual(self.read("out/*.txt"), b"star")
            self.assertEqual(self.read("out/?.bin"), b"question")
        self.assertEqual(self.read("out/other.txt"), b"other")
        self.assertEqual(self.read("out/x.bin"), b"x")


class TheArchiveBeingRead(CliTestCase):
    def test_is_never_written(self):
        archive = build([Entry(b"game.pak", b"would destroy the archive"), Entry(b"copy.pak", b"copy"),
                         Entry(b"after.txt", b"after")])
        self.write("game.pak", archive)
        result = self.run_program("x", "-o", "-y", "game.pak")
        self.assertEqual(result.status, 0, result.out)
        self.assertIn(lines(("game.pak", REFUSED), ("copy.pak", OK), ("after.txt", OK)), result.body)
        self.assertEqual(self.read("game.pak"), archive)

        # The same file under another name: a hard link in the destination.
        (self.dir / "out").mkdir()
        os.link(self.dir / "game.pak", self.dir / "out/copy.pak")
        result = self.run_program("x", "-o", "-y", "game.pak", "copy.pak", "out/")
        self.assertIn(lines(("copy.pak", REFUSED)), result.body)
        self.assertEqual(self.read("game.pak"), archive)


class ReadOnlyFiles(CliTestCase):
    def test_a_read_only_file_is_never_overwritten(self):
        # The owner-write bit decides, whoever runs the program (as root too).
        self.write("game.pak", build([Entry(b"kept.txt", b"new"), Entry(b"free.txt", b"new")]))
        self.write("out/kept.txt", b"old")
        self.write("out/free.txt", b"old")
        os.chmod(self.dir / "out/kept.txt", 0o444)
        self.addCleanup(os.chmod, self.dir / "out/kept.txt", 0o644)
        result = self.run_program("x", "-o", "-y", "game.pak", "out/")
        self.assertEqual(result.status, 0, result.out)
        self.assertIn(lines(("kept.txt", REFUSED), ("free.txt", OK)), result.body)
        self.assertEqual(self.read("out/kept.txt"), b"old")
        self.assertEqual(self.read("out/free.txt"), b"new")


class ReplacedNeverWrittenInto(CliTestCase):
    """An existing file is replaced by a complete new one under its name:
    other names of the old file keep their content, and the new file takes
    the old one's permission bits, never a set-user or set-group bit."""

    def setUp(self):
        super().setUp()
        self.skip_on_windows("hard links and permission bits of this system")

    def test_a_hard_link_to_a_file_outside_keeps_its_content(self):
        self.write("game.pak", build([Entry(b"victim.txt", b"archive data"), Entry(b"tree\\f.txt", b"new f")]))
        self.write("outside.txt", b"outside")
        self.write("original/tree/f.txt", b"old f")
        (self.dir / "dest/tree").mkdir(parents=True)
        os.link(self.dir / "outside.txt", self.dir / "dest/victim.txt")
        os.link(self.dir / "original/tree/f.txt", self.dir / "dest/tree/f.txt")  # as cp -al makes
        result = self.run_program("x", "-o", "-y", "game.pak", "dest/")
        self.assertEqual(result.status, 0, result.out)
        self.assertIn(lines(("victim.txt", OK), ("tree\\f.txt", OK)), result.body)
        self.assertEqual(self.read("outside.txt"), b"outside")
        self.assertEqual(self.read("original/tree/f.txt"), b"old f")
        self.assertEqual(self.read("dest/victim.txt"), b"archive data")
        self.assertEqual(self.read("dest/tree/f.txt"), b"new f")
        self.assertEqual(self.tree(self.dir / "dest"), ["tree/", "tree/f.txt", "victim.txt"])

    def test_permission_bits_go_to_the_replacement(self):
        cases = [(0o640, 0o640), (0o4755, 0o755), (0o2775, 0o775), (0o6700, 0o700)]
        self.write("game.pak", build([Entry(b"f%d" % index, b"new") for index in range(len(cases))]))
        for index, (before, _) in enumerate(cases):
            os.chmod(self.write(f"out/f{index}", b"old"), before)
        result = self.run_program("x", "-o", "-y", "game.pak", "out/")
        self.assertEqual(result.status, 0, result.out)
        for index, (before, after) in enumerate(cases):
            with self.subTest(mode=oct(before)):
                self.assertEqual(stat.S_IMODE((self.dir / f"out/f{index}").stat().st_mode), after)
                self.assertEqual(self.read(f"out/f{index}"), b"new")


class TemporaryName(CliTestCase):
    """A file that replaces another is written as Ondrell-x.tmp in its
    directory first (a new one needs no name until it is complete). One that
    an interrupted run left (marked by the sticky bit) is removed by the next
    run; a user's file of that name is never touched, and the files of that
    directory that would replace others are refused."""

    def setUp(self):
        super().setUp()
        self.skip_on_windows("permission bits of this system")
        self.write("game.pak", build([Entry(b"a.txt", b"a"), Entry(b"sub\\b.txt", b"b")]))

    def test_left_by_an_interrupted_run(self):
        for relative in ("out/Ondrell-x.tmp", "out/sub/Ondrell-x.tmp"):
            os.chmod(self.write(relative, b"cut short"), 0o1644)
        result = self.run_program("x", "game.pak", "out/")
        self.assertIn(lines(("a.txt", OK), ("sub\\b.txt", OK)), result.body)
        self.assertEqual(self.tree(self.dir / "out"), ["a.txt", "sub/", "sub/b.txt"])

    def test_the_users_file_of_that_name(self):
        self.write("out/Ondrell-x.tmp", b"mine")
        result = self.run_program("x", "game.pak", "out/")
        self.assertEqual(result.status, 0, result.out)
        self.assertIn(lines(("a.txt", OK), ("sub\\b.txt", OK)), result.body)
        result = self.run_program("x", "-o", "-y", "game.pak", "out/")
        self.assertEqual(result.status, 0, result.out)
        self.assertIn(lines(("a.txt", REFUSED), ("sub\\b.txt", OK)), result.body)
        self.assertEqual(self.read("out/Ondrell-x.tmp"), b"mine")
        self.assertEqual(self.tree(self.dir / "out"), ["Ondrell-x.tmp", "a.txt", "sub/", "sub/b.txt"])


class WindowsDeviceNames(CliTestCase):
    NAMES = ["CON", "nul", "Aux.txt", "prn.dat", "com1", "LPT9.log", "dir\\con\\inside.txt", "trail.",
             "space ", "dots..\\f.txt", "conx", "com10", "lpt0", "null.txt"]
    # Ordinary names on Windows too.
    ALLOWED = {"conx", "com10", "lpt0", "null.txt"}

    def test_refused_on_windows_ordinary_names_elsewhere(self):
        self.write("game.pak", build([Entry(name.encode(), b"data") for name in self.NAMES]))
        result = self.run_program("x", "-o", "-y", "game.pak", "out/")
        self.assertEqual(result.status, 0, result.out)
        refused = set(self.NAMES) - self.ALLOWED if WINDOWS else set()
        self.assertEqual(result.body, HEADING % "game.pak"
                         + lines(*[(name, REFUSED if name in refused else OK) for name in self.NAMES])
                         + f"\nTotal files: {len(self.NAMES)}\n\n")
        written = [name.replace("\\", "/") for name in self.NAMES if name not in refused]
        files = [path for path in self.tree(self.dir / "out") if not path.endswith("/")]
        self.assertEqual(files, sorted(written))
        for name in written:
            self.assertEqual(self.read("out/" + name), b"data")


if __name__ == "__main__":
    unittest.main()
