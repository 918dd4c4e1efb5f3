"""What an update keeps safe beyond a failing disk: concurrent runs, the
temporary file's name, links, permissions, read-only files, closed standard
descriptors, signals, FIFOs and a console that cannot be written."""

import fcntl
import os
import pty
import shutil
import signal
import stat
import subprocess
import sys
import tempfile
import termios
import threading
import time
from pathlib import Path

from ondrell_cli import CliTestCase, lines, progress
from pak_format import Entry, build, parse

OK = "Ok.\n"
COULDNT = "Couldn't!\n"
TEMP = "Ondrell.tmp"
# Large enough that deflating it at level 9 keeps an update busy for a while.
BIG = 24 << 20


def slow_to_pack(size):
    """Random letters of a 16-letter alphabet: they pack to about half, and
    only after a real search at every level (random bytes are stored at
    once, so they would keep no update busy)."""
    alphabet = bytes(97 + b % 16 for b in range(256))
    return os.urandom(size).translate(alphabet)


class Case(CliTestCase):
    def contents(self, archive="game.pak"):
        return [(e.name, e.data) for e in parse(self.read(archive))]

    def big_file(self, name="big.bin", size=BIG):
        return self.write(name, slow_to_pack(size))

    def start(self, *args, **options):
        """Starts the program without waiting for it."""
        return subprocess.Popen(self.command(args), cwd=self.dir, stdin=subprocess.DEVNULL,
                                stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, **options)

    def wait_for_temp(self, process, where="."):
        """Waits until the running update has made its temporary file."""
        temp = self.dir / where / TEMP
        deadline = time.monotonic() + 60
        while not temp.exists():
            self.assertIsNone(process.poll(), "the update ended before its temporary file was seen")
            self.assertLess(time.monotonic(), deadline)
            time.sleep(0.01)

    def assertNoTempFile(self, where="."):
        self.assertFalse(os.path.lexists(self.dir / where / TEMP), "a temporary file was left behind")

    def skip_links_on_windows(self):
        self.skip_on_windows("symbolic links made on Linux are no Windows links")


class ConcurrentUpdates(Case):
    def test_two_archives_of_one_directory(self):
        big = self.big_file()
        self.write("small.txt", b"small")
        first = self.start("a", "-m9", "one.pak", "big.bin")
        self.wait_for_temp(first)
        second = self.run_program("a", "-m9", "two.pak", "small.txt")
        self.assertEqual(first.wait(timeout=300), 0)
        self.assertEqual(second.status, 0, second.out)
        self.assertEqual(self.contents("one.pak"), [(b"big.bin", big.read_bytes())])
        self.assertEqual(self.contents("two.pak"), [(b"small.txt", b"small")])
        self.assertNoTempFile()

    def test_two_moves_into_one_archive_lose_nothing(self):
        # The second run names the same archive from another directory.
        big = self.big_file().read_bytes()
        self.write("elsewhere/small.txt", b"small")
        self.write("game.pak", build([Entry(b"old.txt", b"old")]))
        first = self.start("m", "-y", "-m9", "game.pak", "big.bin")
        self.wait_for_temp(first)
        second = self.run_program("m", "-y", "../game.pak", "small.txt", cwd=self.dir / "elsewhere")
        self.assertEqual(first.wait(timeout=300), 0)
        self.assertEqual(second.status, 0, second.out)
        # The second run waited and rebuilt from the archive the first left.
        self.assertEqual(self.contents(), [(b"small.txt", b"small"), (b"big.bin", big), (b"old.txt", b"old")])
        self.assertEqual(self.tree(), ["elsewhere/", "game.pak"])

    def test_a_held_temporary_file_is_waited_for_and_a_left_one_replaced(self):
        self.skip_on_windows("a Linux lock does not reach Wine's share modes")
        self.write("a.txt", b"a")
        archive = build([Entry(b"old.txt", b"old")])
        self.write("game.pak", archive)
        with open(self.dir / TEMP, "wb") as held:
            held.write(b"another run's half-written archive")
            held.flush()
            fcntl.flock(held, fcntl.LOCK_EX)
            waiting = self.start("a", "game.pak", "a.txt")
            time.sleep(1)
            self.assertIsNone(waiting.poll(), "the update did not wait for the held temporary file")
            self.assertEqual(self.read("game.pak"), archive)
        # Let go without handing it over, as a killed run does.
        self.assertEqual(waiting.wait(timeout=60), 0)
        self.assertEqual(self.contents(), [(b"a.txt", b"a"), (b"old.txt", b"old")])
        self.assertNoTempFile()

    def test_a_left_temporary_file_never_blocks(self):
        self.write("a.txt", b"a")
        self.write(TEMP, build([Entry(b"left.txt", b"by a killed run")])[:20])
        result = self.run_program("a", "game.pak", "a.txt")
        self.assertEqual(result.status, 0, result.out)
        self.assertEqual(self.contents(), [(b"a.txt", b"a")])
        self.assertNoTempFile()


class ConcurrentUpdatesOnDisk(Case):
    """Several updates of one archive at once, each waiting for the one
    before it. On a disk file system, the inode that an archive frees when
    the next one takes its name is soon given to the next temporary file; a
    waiting run must judge the names as they are once it holds the file, not
    as they were when it began to wait."""

    ROUNDS = 4

    def setUp(self):
        super().setUp()
        scratch = os.environ.get("ONDRELL_DISK_SCRATCH")
        if scratch:
            self.dir = Path(tempfile.mkdtemp(prefix="ondrell-disk-", dir=scratch))
            if os.environ.get("ONDRELL_KEEP") != "1":
                self.addCleanup(shutil.rmtree, self.dir, True)

    def test_every_change_of_concurrent_updates_is_kept(self):
        big = slow_to_pack(8 << 20)
        followers = [["d", "c.pak", "e1"], ["d", "c.pak", "e2"], ["m", "-y", "c.pak", "small.txt"]]
        for round_number in range(self.ROUNDS):
            with self.subTest(round=round_number):
                self.write("big.bin", big)
                self.write("small.txt", b"small")
                self.write("c.pak", build([Entry(b"e1", b"1"), Entry(b"e2", b"2"), Entry(b"e3", b"3")]))
                first = self.start("a", "-m9", "c.pak", "big.bin")
                self.wait_for_temp(first)
                order = followers[round_number % 3:] + followers[:round_number % 3]
                runs = [subprocess.Popen(self.command(args), cwd=self.dir, stdin=subprocess.DEVNULL,
                                         stdout=subprocess.PIPE, stderr=subprocess.STDOUT) for args in order]
                outputs = [run.communicate(timeout=300)[0] for run in runs]
                self.assertEqual(first.wait(timeout=300), 0)
                for args, run, output in zip(order, runs, outputs):
                    self.assertEqual(run.returncode, 0, (args, output))
                self.assertEqual(sorted(self.contents("c.pak")),
                                 [(b"big.bin", big), (b"e3", b"3"), (b"small.txt", b"small")])
                self.assertEqual(self.tree(), ["big.bin", "c.pak"])


class SourcesThatChange(Case):
    def test_a_file_written_while_it_is_read_is_not_stored(self):
        # Another process appends to log.bin for the whole run: the file is
        # longer when it is read than when it was selected, and grows while
        # it is read. It is reported and left out, the old entry of its name
        # stays, and a move keeps it. big.bin comes first and keeps the run
        # busy between the selection and the reading of log.bin; the run is
        # held to one processor, so that log.bin is read only after it.
        self.skip_on_windows("the run is held to one processor through Linux's affinity")
        CHANGED = "\n<- This file changed while it was read!\n"
        big = slow_to_pack(16 << 20)
        appender = "import sys\nlog = open(sys.argv[1], 'ab', buffering=0)\nwhile True: log.write(b'more')\n"
        # With -s a file left out this way counts as refused (status 11). A
        # log of more than 4 MiB is packed in pieces, each of which looks at it.
        cases = ((["a", "-m0"], 0, b"first"), (["a", "-s", "-m1"], 11, b"first"), (["m", "-y", "-m1"], 0, b"first"),
                 (["a", "-s", "-m1"], 11, b"first line\n" * 900_000))
        for args, status, first in cases:
            with self.subTest(args=args, first=len(first)):
                self.write("big.bin", big)
                self.write("log.bin", first)
                self.write("game.pak", build([Entry(b"log.bin", b"old log")]))
                writer = subprocess.Popen([sys.executable, "-c", appender, str(self.dir / "log.bin")])
                try:
                    while os.path.getsize(self.dir / "log.bin") == len(first):
                        time.sleep(0.001)
                    result = self.run_program(*args, "game.pak", "big.bin", "log.bin", one_processor=True)
                finally:
                    writer.kill()
                    writer.wait()
                self.assertEqual(result.status, status, result.out)
                self.assertIn(lines(("big.bin", OK), ("log.bin", CHANGED)), result.out)
                self.assertEqual(self.contents(), [(b"big.bin", big), (b"log.bin", b"old log")])
                self.assertTrue((self.dir / "log.bin").exists())


class UnreadableDirectories(Case):
    def test_a_directory_that_cannot_be_read_gets_a_line(self):
        # Root reads every directory: the run is then made as another user.
        self.skip_on_windows("POSIX permissions")
        self.write("data/a.txt", b"a")
        self.write("data/secret/b.txt", b"b")
        self.write("data/empty/.keep", b"")
        os.unlink(self.dir / "data/empty/.keep")
        if os.geteuid() == 0:
            for path in [self.dir] + [p for p in self.dir.rglob("*")]:
                os.chmod(path, 0o777 if path.is_dir() else 0o666)
            user = 65534

            def as_another_user():
                os.setgid(user)
                os.setuid(user)
            run = lambda *args: subprocess.run(self.command(args), cwd=self.dir, stdin=subprocess.DEVNULL,
                                               capture_output=True, preexec_fn=as_another_user, timeout=60)
        else:
            run = lambda *args: subprocess.run(self.command(args), cwd=self.dir, stdin=subprocess.DEVNULL,
                                               capture_output=True, timeout=60)
        os.chmod(self.dir / "data/secret", 0o000)
        self.addCleanup(os.chmod, self.dir / "data/secret", 0o755)
        completed = run("a", "-r", "game.pak", "data")
        out = completed.stdout.decode()
        self.assertEqual(completed.returncode, 0, out)
        # Its line comes where its files would have, and it counts as one.
        self.assertIn("Adding to 'game.pak':\n\n" + lines(("data\\a.txt", OK),
                                                           ("data\\secret", "\n<- Couldn't read this directory!\n"))
                      + "\nTotal files: 2\n", out)
        self.assertNotIn("empty", out)
        self.assertEqual(self.contents(), [(b"data\\a.txt", b"a")])
        # A delete takes its masks as names in the archive: nothing to read.
        completed = run("d", "-r", "game.pak", "data")
        self.assertNotIn("Couldn't read", completed.stdout.decode())


class AFileThatCannotGrow(Case):
    def test_the_failing_file_gets_no_ok(self):
        # The archive may not grow past a limit: the system's own copy of a
        # large stored file stops there, and the write fails on the line of
        # the file it failed on, before any "Ok." of that file.
        self.skip_on_windows("a file-size limit of Linux")
        self.write("a.bin", os.urandom(300000))
        self.write("b.bin", os.urandom(300000))
        for limit, stored in ((200 << 10, []), (400 << 10, ["a.bin"])):
            with self.subTest(limit=limit):
                result = self.run_program("a", "game.pak", "a.bin", "b.bin", file_size_limit=limit)
                failing = "b.bin" if stored else "a.bin"
                self.assertFatal(result, 8, lines(*[(name, OK) for name in stored]) + progress(failing))
                self.assertEqual(self.tree(), ["a.bin", "b.bin"])


class TemporaryFileName(Case):
    def test_an_archive_named_like_the_temporary_file(self):
        self.write("a.txt", b"a")
        self.write("big.bin", b"b" * 5000)
        result = self.run_program("a", TEMP, "big.bin")
        self.assertFatal(result, 6)
        self.assertEqual(self.tree(), ["a.txt", "big.bin"])
        archive = build([Entry(b"big.bin", b"b" * 5000)])
        self.write(TEMP, archive)
        result = self.run_program("a", TEMP, "a.txt")
        self.assertFatal(result, 6, "\nThe archive '%s' is the temporary file of its directory." % TEMP)
        self.assertEqual(self.read(TEMP), archive)

    def test_an_archive_that_is_the_temporary_file_through_a_link(self):
        self.write("a.txt", b"a")
        archive = build([Entry(b"old.txt", b"old")])
        for kind in ("symbolic", "hard"):
            with self.subTest(kind=kind):
                if kind == "symbolic":
                    self.skip_links_on_windows()
                self.write(TEMP, archive)
                (os.symlink if kind == "symbolic" else os.link)(self.dir / TEMP, self.dir / "game.pak")
                self.assertFatal(self.run_program("a", "game.pak", "a.txt"), 6)
                self.assertEqual(self.read(TEMP), archive)
                self.assertEqual(self.read("game.pak"), archive)
                os.unlink(self.dir / "game.pak")

    def test_a_symbolic_link_in_its_place_is_not_written_through(self):
        self.skip_links_on_windows()
        self.write("a.txt", b"a")
        self.write("victim.txt", b"precious")
        os.symlink("victim.txt", self.dir / TEMP)
        self.assertFatal(self.run_program("a", "game.pak", "a.txt"), 6)
        self.assertEqual(self.read("victim.txt"), b"precious")
        self.assertTrue(os.path.islink(self.dir / TEMP))
        self.assertFalse(os.path.lexists(self.dir / "game.pak"))

    def test_a_file_put_under_it_while_the_update_writes_never_takes_the_archives_place(self):
        # As an extraction of an entry of that name replaces a file: by
        # renaming its own over it.
        self.big_file()
        archive = build([Entry(b"old.txt", b"old")])
        self.write("game.pak", archive)
        update = self.start("a", "-m9", "game.pak", "big.bin")
        self.wait_for_temp(update)
        self.write("other.new", b"an extracted file")
        os.replace(self.dir / "other.new", self.dir / TEMP)
        self.assertEqual(update.wait(timeout=300), 9)
        self.assertEqual(self.read("game.pak"), archive)
        self.assertEqual(self.read(TEMP), b"an extracted file")

    def test_a_hard_link_in_its_place_keeps_the_other_name(self):
        self.write("a.txt", b"a")
        self.write("victim.txt", b"precious")
        os.link(self.dir / "victim.txt", self.dir / TEMP)
        result = self.run_program("a", "game.pak", "a.txt")
        self.assertEqual(result.status, 0, result.out)
        self.assertEqual(self.read("victim.txt"), b"precious")
        self.assertEqual(self.contents(), [(b"a.txt", b"a")])
        self.assertNoTempFile()


class SelectionByIdentity(Case):
    def test_the_archive_never_selects_itself(self):
        self.write("arch/a.txt", b"a")
        self.write("b.txt", b"b")
        for run in range(2):
            with self.subTest(run=run):
                result = self.run_program("a", "-r", "arch/game.pak", "*")
                self.assertEqual(result.status, 0, result.out)
                self.assertEqual(sorted(name for name, _ in self.contents("arch/game.pak")),
                                 [b"arch\\a.txt", b"b.txt"])

    def test_a_link_to_the_archive_is_not_selected(self):
        self.skip_links_on_windows()
        self.write("a.txt", b"a")
        self.write("game.pak", build([Entry(b"old.txt", b"old")]))
        os.symlink("game.pak", self.dir / "copy.pak")
        result = self.run_program("m", "-y", "game.pak", "*.pak", "a.txt")
        self.assertTrue(result.body.endswith(lines(("a.txt", OK)) + "\nTotal files: 1"), result.out)
        self.assertEqual(self.contents(), [(b"a.txt", b"a"), (b"old.txt", b"old")])
        self.assertTrue(os.path.islink(self.dir / "copy.pak"))


class WhatAnUpdateKeeps(Case):
    def test_permission_bits(self):
        self.skip_on_windows("Windows files have no permission bits")
        self.write("a.txt", b"a")
        self.write("game.pak", build([Entry(b"old.txt", b"old")]))
        for mode in (0o600, 0o640, 0o604):
            with self.subTest(mode=oct(mode)):
                os.chmod(self.dir / "game.pak", mode)
                self.assertEqual(self.run_program("a", "game.pak", "a.txt").status, 0)
                self.assertEqual(stat.S_IMODE(os.stat(self.dir / "game.pak").st_mode), mode)
        umask = os.umask(0)
        os.umask(umask)
        self.assertEqual(self.run_program("a", "new.pak", "a.txt").status, 0)
        self.assertEqual(stat.S_IMODE(os.stat(self.dir / "new.pak").st_mode), 0o666 & ~umask)

    def test_extended_attributes_and_acl(self):
        self.skip_on_windows("Linux extended attributes")
        self.write("a.txt", b"a")
        self.write("game.pak", build([Entry(b"old.txt", b"old")]))
        archive = self.dir / "game.pak"
        try:
            os.setxattr(archive, "user.note", b"level pack \x00 1")
        except OSError:
            self.skipTest("the file system keeps no user attributes")
        os.setxattr(archive, "user.empty", b"")
        # An ACL that denies the owning group write access, on a directory
        # whose default ACL a new file would inherit instead.
        acl = subprocess.run(["setfacl", "-m", "u::rw,g::r,o::-,u:daemon:rw,m::rw", str(archive)])
        if acl.returncode != 0:
            self.skipTest("the file system keeps no ACLs")
        subprocess.run(["setfacl", "-d", "-m", "g::rwx,o::rwx", str(self.dir)], check=True)
        before = subprocess.run(["getfacl", "-c", str(archive)], capture_output=True, check=True).stdout
        mode = os.stat(archive).st_mode
        for args in (["a", "game.pak", "a.txt"], ["d", "game.pak", "a.txt"]):
            with self.subTest(command=args[0]):
                result = self.run_program(*args)
                self.assertEqual(result.status, 0, result.out)
                self.assertEqual(sorted(os.listxattr(archive)),
                                 sorted(["system.posix_acl_access", "user.empty", "user.note"]))
                self.assertEqual(os.getxattr(archive, "user.note"), b"level pack \x00 1")
                self.assertEqual(os.getxattr(archive, "user.empty"), b"")
                after = subprocess.run(["getfacl", "-c", str(archive)], capture_output=True, check=True).stdout
                self.assertEqual(after, before)
                self.assertEqual(os.stat(archive).st_mode, mode)
        # Without an ACL of its own, the archive takes none from the directory.
        subprocess.run(["setfacl", "-b", str(archive)], check=True)
        self.assertEqual(self.run_program("a", "game.pak", "a.txt").status, 0)
        self.assertNotIn("system.posix_acl_access", os.listxattr(archive))

    def test_a_link_to_the_archive_stays_a_link(self):
        self.skip_links_on_windows()
        self.write("a.txt", b"a")
        self.write("real/game.pak", build([Entry(b"old.txt", b"old")]))
        os.symlink("real/game.pak", self.dir / "game.pak")
        result = self.run_program("a", "game.pak", "a.txt")
        self.assertEqual(result.status, 0, result.out)
        self.assertTrue(os.path.islink(self.dir / "game.pak"))
        self.assertEqual(self.contents("real/game.pak"), [(b"a.txt", b"a"), (b"old.txt", b"old")])
        self.assertNoTempFile()
        self.assertNoTempFile("real")

    def read_only(self, name):
        # The rule is the owner-write bit, whoever runs (also root).
        os.chmod(self.dir / name, 0o444)

    def test_a_read_only_archive_is_not_replaced(self):
        self.write("a.txt", b"a")
        archive = build([Entry(b"a.txt", b"old"), Entry(b"old.txt", b"old")])
        self.write("game.pak", archive)
        self.read_only("game.pak")
        for args, total in ((["a", "game.pak", "a.txt"], 1), (["d", "game.pak", "a.txt", "old.txt"], 2),
                            (["m", "-y", "game.pak", "a.txt"], 1)):
            with self.subTest(args=args):
                result = self.run_program(*args)
                self.assertFatal(result, 9)
                self.assertIn("\nTotal files: %d\n\n" % total, result.out)
                self.assertEqual(self.read("game.pak"), archive)
                self.assertEqual(self.read("a.txt"), b"a")
                self.assertNoTempFile()

    def test_a_read_only_source_is_not_moved(self):
        self.write("a.txt", b"a")
        self.write("b.txt", b"b")
        self.read_only("a.txt")
        result = self.run_program("m", "-y", "game.pak", "a.txt", "b.txt")
        self.assertTrue(result.body.endswith(lines(("a.txt", COULDNT), ("b.txt", OK)) + "\nTotal files: 1"),
                        result.out)
        self.assertEqual(self.tree(), ["a.txt", "game.pak"])
        self.assertEqual(self.contents(), [(b"a.txt", b"a"), (b"b.txt", b"b")])


class Signals(Case):
    def setUp(self):
        super().setUp()
        self.skip_on_windows("POSIX signals")

    def test_a_signal_during_an_update_removes_the_temporary_file(self):
        # Large enough that the update is still packing when the signal
        # comes, also with a large file packed in pieces on every processor.
        self.big_file(size=BIG * 4)
        archive = build([Entry(b"old.txt", b"old")])
        for number in (signal.SIGINT, signal.SIGTERM, signal.SIGHUP):
            with self.subTest(signal=number.name):
                self.write("game.pak", archive)
                update = self.start("a", "-m9", "game.pak", "big.bin", start_new_session=True)
                self.wait_for_temp(update)
                time.sleep(0.2)
                update.send_signal(number)
                self.assertEqual(update.wait(timeout=60), -number)
                self.assertEqual(self.read("game.pak"), archive)
                self.assertNoTempFile()

    def test_a_file_put_under_the_temporary_name_is_never_removed_by_a_signal(self):
        self.big_file()
        archive = build([Entry(b"old.txt", b"old")])
        self.write("game.pak", archive)
        update = self.start("a", "-m9", "game.pak", "big.bin", start_new_session=True)
        self.wait_for_temp(update)
        self.write("other.new", b"an extracted file")
        os.replace(self.dir / "other.new", self.dir / TEMP)
        update.send_signal(signal.SIGTERM)
        self.assertEqual(update.wait(timeout=60), -signal.SIGTERM)
        self.assertEqual(self.read("game.pak"), archive)
        self.assertEqual(self.read(TEMP), b"an extracted file")

    def test_a_closed_pipe_during_an_update(self):
        self.big_file()
        update = subprocess.Popen(self.command(["a", "-m9", "game.pak", "big.bin"]), cwd=self.dir,
                                  stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
        self.wait_for_temp(update)
        update.stdout.close()
        # The update is finished, then the lost output is reported.
        self.assertEqual(update.wait(timeout=300), 8)
        self.assertEqual([name for name, _ in self.contents()], [b"big.bin"])
        self.assertNoTempFile()

    def test_a_signal_during_a_question_restores_the_terminal(self):
        self.write("a.txt", b"a")
        pid, fd = pty.fork()
        if pid == 0:
            os.chdir(self.dir)
            command = self.command(["m", "game.pak", "a.txt"])
            os.execvp(command[0], command)
        try:
            output = b""
            while b")? " not in output:
                output += os.read(fd, 4096)
            deadline = time.monotonic() + 10
            while termios.tcgetattr(fd)[3] & termios.ECHO:
                self.assertLess(time.monotonic(), deadline)
                time.sleep(0.01)
            os.kill(pid, signal.SIGTERM)
            _, status = os.waitpid(pid, 0)
            self.assertEqual(os.waitstatus_to_exitcode(status), -signal.SIGTERM)
            modes = termios.tcgetattr(fd)
            self.assertTrue(modes[3] & termios.ECHO and modes[3] & termios.ICANON, "the terminal stays raw")
        finally:
            os.close(fd)
        self.assertEqual(self.tree(), ["a.txt", "game.pak"])


class StandardDescriptorsAndConsole(Case):
    def setUp(self):
        super().setUp()
        self.skip_on_windows("closed descriptors and /dev/full")

    def run_closed(self, *args, closed=(1,)):
        def close_descriptors():
            for descriptor in closed:
                os.close(descriptor)
        completed = subprocess.run(self.command(args), cwd=self.dir, stdin=subprocess.DEVNULL,
                                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                                   preexec_fn=close_descriptors, timeout=60)
        return completed.returncode

    def test_closed_standard_output_never_reaches_the_archive(self):
        self.write("b.txt", b"b" * 300)
        # The archive is safe; with no console the sources stay.
        self.assertEqual(self.run_closed("m", "-y", "new.pak", "b.txt"), 8)
        self.assertEqual(self.contents("new.pak"), [(b"b.txt", b"b" * 300)])
        self.assertEqual(self.tree(), ["b.txt", "new.pak"])
        tested = self.run_program("t", "new.pak")
        self.assertNotIn("CRC error", tested.out)
        self.assertEqual(self.run_closed("a", "new.pak", "b.txt", closed=(0, 2)), 0)
        self.assertEqual(self.contents("new.pak"), [(b"b.txt", b"b" * 300)])

    def test_console_that_cannot_be_written(self):
        self.write("game.pak", build([Entry(b"a.txt", b"a"), Entry(b"b.txt", b"b")]))
        for command in ("l", "t"):
            with self.subTest(command=command, output="closed"):
                self.assertEqual(self.run_closed(command, "game.pak"), 8)
            with self.subTest(command=command, output="/dev/full"):
                with open("/dev/full", "wb") as full:
                    completed = subprocess.run(self.command([command, "game.pak"]), cwd=self.dir,
                                               stdin=subprocess.DEVNULL, stdout=full, timeout=60)
                self.assertEqual(completed.returncode, 8)


class FifosAreNeverWaitedOn(Case):
    def setUp(self):
        super().setUp()
        self.skip_on_windows("FIFOs")

    def test_fifo_as_archive_or_list_file(self):
        self.write("a.txt", b"a")
        os.mkfifo(self.dir / "game.pak")
        os.mkfifo(self.dir / "list.txt")
        cases = [
            (["a", "game.pak", "a.txt"], 7, "\nCouldn't open the archive '%s\\game.pak'." % self.internal(self.dir)),
            (["l", "game.pak"], 4, None),
            (["t", "x.pak", "@list.txt"], 2, None),
            (["a", "x.pak", "@list.txt"], 2, None),
        ]
        for args, code, before in cases:
            with self.subTest(args=args):
                self.assertFatal(self.run_program(*args, timeout=20), code, before)
        self.assertEqual(self.tree(), ["a.txt", "game.pak", "list.txt"])

    def internal(self, path):
        return str(path).replace("/", "\\")
