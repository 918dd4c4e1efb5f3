"""Runs the built program for the command-line tests.

ONDRELL_PROGRAM names the program and ONDRELL_LAUNCHER an optional command put
in front of it (for instance an emulator), so that the same cases can run
against another build. ONDRELL_KEEP=1 keeps each case's scratch directory.

ONDRELL_TARGET=windows says that the program is a Windows build (run through
Wine): its output is OEM text (code page 437) with CR LF line ends, and its
paths take "\\" only, so every "/" in a case's arguments reaches it as "\\",
just as the Linux build maps "/" itself, and an absolute path given as a Path
as Wine names it (see program_path)."""

import fcntl
import os
import pty
import re
import resource
import select
import shlex
import shutil
import signal
import struct
import subprocess
import tempfile
import termios
import time
import tty
import unittest
from dataclasses import dataclass
from pathlib import Path

PROGRAM = os.environ.get("ONDRELL_PROGRAM", "ondrell")
LAUNCHER = shlex.split(os.environ.get("ONDRELL_LAUNCHER", ""))
WINDOWS = os.environ.get("ONDRELL_TARGET", "") == "windows"

BANNER_LINES = 6  # empty line, title, compression library, two notice lines, empty line

EXIT_MESSAGES = {
    1: "\nIncorrect command or switch!\n",
    2: "\nCouldn't open list file!\n",
    3: "\nNot enough memory!\n",
    4: "\nCouldn't found specified Mirvak's PAK-archive!\n",
    5: "\nCouldn't recognize specified Mirvak's PAK-archive\n",
    6: "\nCouldn't create temporary file in the specified directory!\n",
    7: "\nCouldn't read file! Is it blocked?\n",
    8: "\nCouldn't write file! Not enough space?\n",
    9: "\nCouldn't update specified Mirvak's PAK-archive! All changes are lost!\n",
}

CORRUPTED = "\nSpecified Mirvak's PAK-archive is corrupted!\n"


@dataclass
class Result:
    status: int
    raw: bytes       # standard output as written
    stderr: bytes
    windows: bool = WINDOWS  # written by a Windows build

    @property
    def out(self):
        if self.windows:
            return self.raw.decode("cp437").replace("\r\n", "\n")
        return self.raw.decode("utf-8", errors="replace")

    @property
    def body(self):
        """The output after the banner."""
        return "".join(self.out.splitlines(keepends=True)[BANNER_LINES:])


def wait_for_key_reading(fd, limit=2.0):
    """Waits until the program has switched echo off on the terminal (shown
    on the master side of a pseudo-terminal), so that a key sent after a
    question is neither echoed nor taken in line mode. A program that never
    switches gets the key after `limit` seconds all the same."""
    deadline = time.monotonic() + limit
    while time.monotonic() < deadline:
        try:
            if not termios.tcgetattr(fd)[3] & termios.ECHO:
                return
        except termios.error:
            return
        time.sleep(0.005)


def program_path(path):
    """An absolute path of this machine as the program names it: with
    backslashes, and for a Windows build on Wine's drive Z:, which shows the
    whole file system."""
    text = str(path).replace("/", "\\")
    return "Z:" + text if WINDOWS and text.startswith("\\") else text


def progress(name):
    return "'%-64s'..." % name


def lines(*pairs):
    """The console lines of files or entries: each name's progress line and its outcome."""
    return "".join(progress(name) + outcome for name, outcome in pairs)


class CliTestCase(unittest.TestCase):
    maxDiff = None

    def setUp(self):
        self.dir = Path(tempfile.mkdtemp(prefix="ondrell-cli-"))
        if os.environ.get("ONDRELL_KEEP") != "1":
            self.addCleanup(shutil.rmtree, self.dir, True)

    # -- files --------------------------------------------------------
    def write(self, relative, content=b""):
        path = self.dir / relative
        path.parent.mkdir(parents=True, exist_ok=True)
        path.write_bytes(content if isinstance(content, bytes) else content.encode())
        return path

    def read(self, relative):
        return (self.dir / relative).read_bytes()

    def tree(self, root=None):
        """Every file and directory below `root` (the scratch directory by
        default), as sorted relative paths with "/"; directories end in "/"."""
        root = Path(root or self.dir)
        found = []
        for path in root.rglob("*"):
            relative = path.relative_to(root).as_posix()
            found.append(relative + "/" if path.is_dir() and not path.is_symlink() else relative)
        return sorted(found)

    # -- running ------------------------------------------------------
    def command(self, args):
        if WINDOWS:
            args = [program_path(a) if isinstance(a, Path) and a.is_absolute() else str(a).replace("/", "\\")
                    for a in args]
        return LAUNCHER + [PROGRAM] + [str(a) for a in args]

    def skip_on_windows(self, reason):
        """Skips the case (or the current subTest) for a Windows build."""
        if WINDOWS:
            self.skipTest("Windows build: " + reason)

    def run_program(self, *args, cwd=None, timeout=120, file_size_limit=None, one_processor=False):
        """Runs without a terminal: questions get no answer. With
        `file_size_limit` no file can grow past that many bytes: a write
        beyond fails (its signal is ignored). With `one_processor` the run
        may use only one processor (Linux)."""
        def prepare():
            if file_size_limit is not None:
                signal.signal(signal.SIGXFSZ, signal.SIG_IGN)
                resource.setrlimit(resource.RLIMIT_FSIZE, (file_size_limit, file_size_limit))
            if one_processor:
                os.sched_setaffinity(0, {min(os.sched_getaffinity(0))})
        completed = subprocess.run(
            self.command(args), cwd=cwd or self.dir, stdin=subprocess.DEVNULL,
            stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=timeout,
            start_new_session=True, preexec_fn=prepare if file_size_limit is not None or one_processor else None)
        result = Result(completed.returncode, completed.stdout, completed.stderr)
        self.assertEqual(result.stderr, b"", "the program writes nothing to standard error")
        return result

    def run_with_keys(self, *args, keys="", prompt="?", cwd=None, timeout=60, columns=0, on_question=None):
        """Runs on a pseudo-terminal and answers each question that ends in
        `prompt` with the next key of `keys`, after calling `on_question`
        (when given) while the program waits. The terminal is `columns` wide
        (0: a width it does not tell)."""
        command = self.command(args)
        # Wine draws a console on the terminal with cursor movements rather
        # than passing text through, so a Windows build writes its output to
        # a pipe and reads only its keys from the terminal. The terminal is
        # raw from the start, as a Windows console is: Wine changes its mode
        # only once it reads, and a key sent before would be echoed and Ctrl+C
        # become a signal.
        pipe_read, pipe_write = os.pipe() if WINDOWS else (None, None)
        pid, fd = pty.fork()
        if pid == 0:
            os.chdir(cwd or self.dir)
            if columns:
                fcntl.ioctl(0, termios.TIOCSWINSZ, struct.pack("HHHH", 24, columns, 0, 0))
            if WINDOWS:
                os.dup2(pipe_write, 1)
                tty.setraw(0)
            os.execvp(command[0], command)
        if WINDOWS:
            os.close(pipe_write)
        source = pipe_read if WINDOWS else fd
        watched = [source, fd] if WINDOWS else [fd]
        output = b""
        sent = 0
        deadline = time.monotonic() + timeout
        try:
            while time.monotonic() < deadline:
                ready, _, _ = select.select(watched, [], [], 0.2)
                if WINDOWS and fd in ready:
                    try:
                        drawn = os.read(fd, 65536)  # what Wine's console draws: dropped
                    except OSError:
                        drawn = b""
                    if not drawn:
                        watched.remove(fd)
                if source in ready:
                    try:
                        chunk = os.read(source, 65536)
                    except OSError:
                        break
                    if not chunk:
                        break
                    output += chunk
                asked = output.count(prompt.encode())
                if sent < len(keys) and asked > sent:
                    wait_for_key_reading(fd)
                    if on_question is not None:
                        on_question()
                    os.write(fd, keys[sent].encode())
                    sent += 1
        finally:
            os.close(fd)
            if WINDOWS:
                os.close(pipe_read)
        _, wait_status = os.waitpid(pid, 0)
        status = os.waitstatus_to_exitcode(wait_status)
        return Result(status, output if WINDOWS else output.replace(b"\r\n", b"\n"), b"")

    def run_on_terminal(self, *args, cwd=None, timeout=60):
        """Runs with a pseudo-terminal as its console and returns the text
        the terminal shows, decoded from UTF-8. Wine draws its console with
        cursor movements: a move to the right is taken as blanks, and every
        other control sequence is left out."""
        drawn = self.drawn_on_terminal(*args, cwd=cwd, timeout=timeout)
        drawn = re.sub(rb"\x1b\[(\d*)C", lambda m: b" " * int(m.group(1) or b"1"), drawn)
        drawn = re.sub(rb"\x1b\[[0-9;?]*[A-Za-z]", b"", drawn)
        return drawn.decode("utf-8", errors="replace").replace("\r\n", "\n")

    def drawn_on_terminal(self, *args, cwd=None, timeout=60, raw_mode=True):
        """Runs with a pseudo-terminal as its console and returns the bytes
        written to the terminal as they are, control sequences included. With
        `raw_mode` the terminal is raw from the start."""
        pid, fd = pty.fork()
        if pid == 0:
            os.chdir(cwd or self.dir)
            if raw_mode:
                tty.setraw(0)
            command = self.command(args)
            os.execvp(command[0], command)
        drawn = b""
        deadline = time.monotonic() + timeout
        try:
            while time.monotonic() < deadline:
                ready, _, _ = select.select([fd], [], [], 0.2)
                if fd in ready:
                    try:
                        chunk = os.read(fd, 65536)
                    except OSError:
                        break
                    if not chunk:
                        break
                    drawn += chunk
        finally:
            os.close(fd)
        os.waitpid(pid, 0)
        return drawn

    # -- checks -------------------------------------------------------
    def assertFatal(self, result, code, body_ends=None):
        """The run ended with `code` and its message as the last output."""
        self.assertEqual(result.status, code, result.out)
        self.assertTrue(result.out.endswith(EXIT_MESSAGES[code]), result.out)
        if body_ends is not None:
            self.assertTrue(result.out.endswith(body_ends + EXIT_MESSAGES[code]), result.out)
