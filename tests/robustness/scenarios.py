"""Representative runs of the commands that write, for the fault and crash
tests: the files before, the command line, and what may be found afterwards.

Each scenario is run once cleanly to learn its result and the list of file
operations it performs (the fault-injection build reports them); the tests
then repeat it with one operation failing, or with the process killed at one
operation, and check the promises of the program against that result."""

import os
import re
import shutil
import stat
import subprocess
import sys
import tempfile
import unittest
from dataclasses import dataclass, field
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent.parent / "cli"))
from ondrell_cli import EXIT_MESSAGES, LAUNCHER, PROGRAM  # noqa: E402
from pak_format import Entry, build, parse  # noqa: E402

ARCHIVE = "game.pak"
TEMP = "Ondrell.tmp"
OPERATION = re.compile(r"^ondrell-(op|fault): (\w+) (\d+) (.*)$")


@dataclass
class Operation:
    kind: str
    number: int   # counted per kind, from 1
    path: str     # relative to the scratch directory when inside it
    after_rename: bool = False  # the new archive had taken the archive's name
    at_hand_over: bool = False  # a look at what the temporary archive's name leads to, once it is written


@dataclass
class Run:
    status: int
    out: str
    operations: list   # every operation (traced runs only)
    faults: list       # the operations made to fail


def text(size, seed):
    """Compressible bytes that differ between files."""
    line = f"{seed}: the quick brown fox jumps over the lazy dog\n".encode()
    return (line * (size // len(line) + 1))[:size]


@dataclass
class Scenario:
    name: str
    args: list
    files: dict                      # relative path -> bytes, before the run
    old_entries: list = None         # the archive before the run (None: no archive)
    sources: dict = field(default_factory=dict)  # path of a move's sources -> stored name
    destination: str = None          # extraction destination directory
    links: dict = field(default_factory=dict)  # relative path -> target of a symbolic link, before the run
    env: dict = field(default_factory=dict)    # environment of every run of the scenario

    def prepare(self, directory):
        for relative, content in self.files.items():
            path = directory / relative
            path.parent.mkdir(parents=True, exist_ok=True)
            path.write_bytes(content)
        for relative, target in self.links.items():
            path = directory / relative
            path.parent.mkdir(parents=True, exist_ok=True)
            path.symlink_to(target)
        if self.old_entries is not None:
            (directory / ARCHIVE).write_bytes(self.old_archive)

    @property
    def old_archive(self):
        return build(self.old_entries) if self.old_entries is not None else None

    @property
    def writes_archive(self):
        return self.destination is None


def old_archive_entries():
    return [
        Entry(b"a.txt", text(700, "old a"), flag=1),
        Entry(b"keep.txt", text(300, "keep")),
        Entry(b"dir\\x.bin", bytes(range(256)) * 12),
    ]


SCENARIOS = [
    # Replaces a.txt, adds b.txt and the directory sub; deflated.
    Scenario("add", ["a", "-m6", ARCHIVE, "a.txt", "b.txt", "sub"],
             {"a.txt": text(900, "new a"), "b.txt": text(400, "b"), "sub/c.txt": text(50, "c"),
              "sub/d.txt": b""},
             old_entries=old_archive_entries()),
    # Replaces one entry in front of a survivor larger than the copy buffer,
    # so that survivors are copied in pieces.
    Scenario("update", ["u", ARCHIVE, "a.txt"],
             {"a.txt": text(1200, "new a")},
             old_entries=[Entry(b"big.bin", os.urandom(1 << 20) + text(70000, "big")),
                          Entry(b"a.txt", text(600, "old a"), flag=1)]),
    Scenario("delete", ["d", ARCHIVE, "a.txt", "dir"], {},
             old_entries=old_archive_entries()),
    Scenario("move", ["m", "-y", "-m1", ARCHIVE, "a.txt", "b.txt", "sub"],
             {"a.txt": text(900, "new a"), "b.txt": text(400, "b"), "sub/c.txt": text(50, "c")},
             old_entries=old_archive_entries(),
             sources={"a.txt": "a.txt", "b.txt": "b.txt", "sub/c.txt": "sub\\c.txt"}),
    Scenario("extract", ["x", ARCHIVE, "out/"], {},
             old_entries=old_archive_entries() + [Entry(b"dir\\deeper\\y.txt", text(100, "y"))],
             destination="out"),
    # No entry is left: the archive is removed.
    Scenario("delete every entry", ["d", ARCHIVE, "a.txt", "keep.txt", "dir"], {},
             old_entries=old_archive_entries()),
    # A temporary file left by a killed run is found, checked, locked and
    # replaced before the update proceeds.
    Scenario("add over a left temporary file", ["a", ARCHIVE, "a.txt"],
             {"a.txt": text(900, "new a"), TEMP: text(3000, "left by a killed run")},
             old_entries=old_archive_entries()),
    # Over what the destination holds: a file that is replaced, links in
    # place of a file, of a directory and of a file not yet made (never
    # followed: replaced or refused), and directories made on the way.
    Scenario("extract over", ["x", "-o", "-y", ARCHIVE, "out/"],
             {"out/old.txt": b"old", "elsewhere/target.txt": b"target"},
             old_entries=[Entry(b"old.txt", text(300, "new old"), flag=1), Entry(b"link.txt", text(200, "link")),
                          Entry(b"data\\f.txt", text(100, "f")), Entry(b"dangling.txt", text(50, "dangling")),
                          Entry(b"dir\\deeper\\y.txt", text(100, "y"))],
             links={"out/link.txt": "../elsewhere/target.txt", "out/data": "../elsewhere",
                    "out/dangling.txt": "../elsewhere/new.txt"},
             destination="out"),
    # As "extract", on a file system that makes no file without a name: new
    # files too are written under the temporary name.
    Scenario("extract without unnamed files", ["x", ARCHIVE, "out/"], {},
             old_entries=old_archive_entries() + [Entry(b"dir\\deeper\\y.txt", text(100, "y"))],
             destination="out", env={"ONDRELL_NO_UNNAMED_FILES": "1"}),
    # A file above 4 MiB, read and packed in two pieces, replaces an entry
    # and is moved: each piece opens and reads the file on its own.
    Scenario("move in pieces", ["m", "-y", "-m1", ARCHIVE, "big.txt"],
             {"big.txt": text((4 << 20) + 3000, "big")},
             old_entries=old_archive_entries() + [Entry(b"big.txt", text(500, "old big"), flag=1)],
             sources={"big.txt": "big.txt"}),
    # Entries too large to be held whole, unpacked as streams: one replaces
    # a file, one is new in a directory made on the way, small ones around.
    Scenario("extract streamed", ["x", "-o", "-y", ARCHIVE, "out/"],
             {"out/big.bin": b"old"},
             old_entries=[Entry(b"a.txt", text(300, "a"), flag=1),
                          Entry(b"big.bin", bytes(range(251)) * (5 * 4096 + 7)),
                          Entry(b"dir\\huge.txt", text(5 << 20, "huge"), flag=1),
                          Entry(b"b.txt", text(200, "b"))],
             destination="out"),
]


def fault_program_available():
    """True when the program reports its file operations (a build with
    -DONDRELL_FAULT_INJECTION=ON)."""
    with tempfile.TemporaryDirectory() as scratch:
        Path(scratch, "a.txt").write_bytes(b"a")
        run = run_program(["a", ARCHIVE, "a.txt"], Path(scratch), {"ONDRELL_FAULT_COUNT": "1"})
        return run.status == 0 and "ondrell-ops:" in run.stderr


@dataclass
class RawRun:
    status: int
    out: str
    stderr: str


def run_program(args, cwd, env, timeout=120, prefix=()):
    """`prefix`: a command that runs the program, such as taskset."""
    completed = subprocess.run(
        list(prefix) + LAUNCHER + [PROGRAM] + [str(a) for a in args], cwd=cwd, stdin=subprocess.DEVNULL,
        stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=timeout,
        env={**os.environ, **env}, start_new_session=True)
    return RawRun(completed.returncode, completed.stdout.decode("utf-8", "replace"),
                  completed.stderr.decode("utf-8", "replace"))


def run_scenario(scenario, directory, env, prefix=()):
    raw = run_program(scenario.args, directory, {**scenario.env, **env}, prefix=prefix)
    operations, faults, other = [], [], []
    prefix = str(directory) + "/"
    renamed = False
    temp_written = False  # the temporary archive was closed after its last write
    for line in raw.stderr.splitlines():
        match = OPERATION.match(line)
        if match is None:
            if not line.startswith("ondrell-ops:"):
                other.append(line)
            continue
        path = match.group(4)
        path = path[len(prefix):] if path.startswith(prefix) else path
        operation = Operation(match.group(2), int(match.group(3)), path, renamed)
        if path == TEMP and operation.kind in ("write", "close"):
            temp_written = operation.kind == "close"
        operation.at_hand_over = temp_written and path == TEMP and operation.kind == "stat"
        if match.group(1) == "op":
            operations.append(operation)
            renamed = renamed or operation.kind == "rename"
        else:
            faults.append(operation)
            if operation.kind == "rename":
                renamed = False  # reported right after the operation: it did not happen
    if other:
        raise AssertionError("the program wrote to standard error:\n" + "\n".join(other))
    return Run(raw.status, raw.out, operations, faults)


class Scratch:
    """A fresh copy of a scenario's files for each run."""

    def __init__(self, scenario):
        self.scenario = scenario
        self.root = Path(tempfile.mkdtemp(prefix=f"ondrell-{scenario.name}-"))
        self.template = self.root / "template"
        self.template.mkdir()
        scenario.prepare(self.template)
        self.count = 0

    def fresh(self):
        self.count += 1
        directory = self.root / f"run{self.count}"
        shutil.copytree(self.template, directory, symlinks=True)
        return directory

    def discard(self, directory):
        if os.environ.get("ONDRELL_KEEP") != "1":
            shutil.rmtree(directory, ignore_errors=True)

    def close(self):
        if os.environ.get("ONDRELL_KEEP") != "1":
            shutil.rmtree(self.root, ignore_errors=True)


def start_program(args, cwd):
    return subprocess.Popen(LAUNCHER + [PROGRAM] + [str(a) for a in args], cwd=cwd, stdin=subprocess.DEVNULL,
                            stdout=subprocess.PIPE, stderr=subprocess.PIPE, start_new_session=True)


def tree(root):
    """Every file and symbolic link below `root` as relative paths with "/";
    no link is followed."""
    found = []
    for path, directories, files in os.walk(root):
        for name in files + [d for d in directories if os.path.islink(os.path.join(path, d))]:
            found.append(Path(path, name).relative_to(root).as_posix())
    return sorted(found)


def entries_by_name(archive):
    return {e.name: e for e in parse(archive)}


def check_archive_name(case, scenario, directory, clean, may_differ):
    """The archive's name holds the old archive byte for byte or the complete
    new one. With `may_differ` (a selected file could not be opened), a
    complete archive of other content is allowed: it must keep every rule of
    the format and hold, under each name, the data of a new file or of the
    old entry of that name."""
    path = directory / ARCHIVE
    now = path.read_bytes() if path.exists() else None
    if now == scenario.old_archive or now == clean:
        return now
    case.assertTrue(may_differ, "the archive's name holds neither the old nor the new archive")
    case.assertIsNotNone(now, "the archive is gone")
    allowed = {}
    for e in scenario.old_entries or []:
        allowed.setdefault(e.name, set()).add(e.data)
    for relative, content in scenario.files.items():
        allowed.setdefault(relative.replace("/", "\\").encode(), set()).add(content)
    for e in parse(now):
        case.assertIn(e.data, allowed.get(e.name, set()),
                      f"entry {e.name!r} holds data that no file or old entry had")
    return now


def check_move_sources(case, scenario, directory, archive):
    """No source of a move is gone unless the archive at the name holds it."""
    held = entries_by_name(archive) if archive is not None else {}
    for relative, stored in scenario.sources.items():
        path = directory / relative
        if path.exists():
            case.assertEqual(path.read_bytes(), scenario.files[relative], f"source {relative} changed")
            continue
        entry = held.get(stored.encode())
        case.assertIsNotNone(entry, f"source {relative} removed but not in the archive")
        case.assertEqual(entry.data, scenario.files[relative], f"source {relative} removed, stored otherwise")


OUTPUT_TEMP = "Ondrell-x.tmp"


def check_extraction(case, scenario, directory, status, partial_allowed, temps_allowed=False):
    """Nothing outside the destination, nor anything a link there leads to,
    is created or changed; a link is never written through; every extracted
    file is whole, except the one whose writing failed; a file that was there
    before holds its old content or the new one. With `temps_allowed`, a
    directory of the destination may hold a temporary file of the run, with
    its mark. Returns the temporary files found."""
    expected = {e.name.decode().replace("\\", "/"): e.data for e in scenario.old_entries}
    temps = []
    for relative in tree(directory):
        path = directory / relative
        if path.name == OUTPUT_TEMP and relative.startswith(scenario.destination + "/") and not path.is_symlink():
            case.assertTrue(temps_allowed, f"a temporary file was left behind: {relative} (status {status})")
            case.assertTrue(path.stat().st_mode & stat.S_ISVTX, f"{relative} has lost its mark")
            temps.append(relative)
            continue
        if path.is_symlink():
            case.assertEqual(os.readlink(path), scenario.links.get(relative), f"{relative}: a link changed")
            continue
        if relative == ARCHIVE:
            case.assertEqual(path.read_bytes(), scenario.old_archive, "the archive changed")
            continue
        content = path.read_bytes()
        if not relative.startswith(scenario.destination + "/"):
            case.assertEqual(content, scenario.files.get(relative), f"{relative} outside the destination")
            continue
        inside = relative[len(scenario.destination) + 1:]
        case.assertIn(inside, expected, f"unexpected file {relative}")
        if content != expected[inside] and content != scenario.files.get(relative):
            case.assertTrue(partial_allowed and expected[inside].startswith(content),
                            f"{relative} extracted with the wrong content (status {status})")
    return temps


def message_for(status):
    return EXIT_MESSAGES.get(status)


class ScenarioTest(unittest.TestCase):
    """The set-up that the fault and the crash tests share: they need the
    fault-injection build, and each starts from a clean, traced run of its
    scenario."""
    maxDiff = None

    @classmethod
    def setUpClass(cls):
        if not fault_program_available():
            raise unittest.SkipTest("the program was built without -DONDRELL_FAULT_INJECTION=ON")

    def clean_run(self, scenario, prefix=()):
        """Makes the scenario's scratch directory (removed after the test) and
        runs the scenario once without faults, tracing its operations. Returns
        the scratch, the run and the archive it left (None when none)."""
        scratch = Scratch(scenario)
        self.addCleanup(scratch.close)
        directory = scratch.fresh()
        clean = run_scenario(scenario, directory, {"ONDRELL_FAULT_TRACE": "1"}, prefix)
        self.assertEqual(clean.status, 0, clean.out)
        clean_archive = (directory / ARCHIVE).read_bytes() if (directory / ARCHIVE).exists() else None
        scratch.discard(directory)
        return scratch, clean, clean_archive
