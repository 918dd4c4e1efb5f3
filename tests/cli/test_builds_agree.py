"""The Windows and the Linux build side by side: the same code-page
conversions, and the same archives, each read alike by both.

ONDRELL_PEER_PROGRAM names the program of the other build, one that runs here
without a launcher (`make test-windows` names the Linux build's program while
it tests the Windows one). Without it these cases are skipped."""

import os
import random
import subprocess
import unittest
from pathlib import Path

from ondrell_cli import LAUNCHER, PROGRAM, WINDOWS, CliTestCase, Result

PEER = os.environ.get("ONDRELL_PEER_PROGRAM", "")

TEXT = b"The quick brown fox jumps over the lazy dog. " * 400

# Names with letters of both code pages' upper halves, and names whose order
# depends on case and on the bytes below and above the letters.
FILES = {
    "readme.txt": b"read me\r\n",
    "data/empty.bin": b"",
    "data/maps/level1.map": TEXT,
    "data/sounds/jump.raw": random.Random(6).randbytes(70000),
    "data/\u00e9t\u00e9.txt": b"summer",
    "data/Ma\u00f1ana/\u00dcber Stra\u00dfe.txt": TEXT[:999],
    "data/UPPER.TXT": b"U",
    "data/lower.txt": b"l",
    "data/_under.txt": b"_",
    "data/~tilde.txt": b"~",
    "data/A b c.TXT": b"spaces",
    # Stretches of 4 KiB of random bytes among text, stored at -m9.
    "data/half.dat": b"".join(TEXT[:4096] if n % 3 == 0 else random.Random(100 + n).randbytes(4096)
                              for n in range(24)),
    # Three pieces, text and random bytes by turns.
    "data/pieces.bin": b"".join(TEXT * 60 if n % 2 == 0 else random.Random(n).randbytes(1_000_000)
                                for n in range(10))[:9_000_000],
}


def dump_beside(program, tool="ondrell_code_page_dump"):
    """A dump tool built beside a program."""
    path = Path(program)
    return str(path.with_name(tool + path.suffix))


def parse_dump(text):
    """{(direction, byte): (result with a length, result of the NUL-ended form)},
    {("control_glyph", byte): (code point,)} and {("exact_in_oem", byte): (1 or 0,)}"""
    table = {}
    for line in text.splitlines():
        direction, byte, *results = line.split()
        table[(direction, int(byte, 16))] = tuple(int(result, 16) for result in results)
    return table


@unittest.skipUnless(PEER, "needs ONDRELL_PEER_PROGRAM, the program of another build "
                           "(make test-windows compares the Windows and the Linux build)")
class BuildsAgree(CliTestCase):
    def run_peer(self, *args):
        completed = subprocess.run(
            [PEER] + [str(a) for a in args], cwd=self.dir, stdin=subprocess.DEVNULL,
            stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=120)
        return Result(completed.returncode, completed.stdout, completed.stderr, windows=not WINDOWS)

    def test_code_page_conversions_and_control_glyphs_agree_for_every_byte(self):
        ours = subprocess.run(LAUNCHER + [dump_beside(PROGRAM)], stdin=subprocess.DEVNULL,
                              capture_output=True, check=True, timeout=120).stdout.decode("ascii")
        theirs = subprocess.run([dump_beside(PEER)], stdin=subprocess.DEVNULL,
                                capture_output=True, check=True, timeout=120).stdout.decode("ascii")
        ours, theirs = parse_dump(ours), parse_dump(theirs)
        self.assertEqual(len(ours), 5 * 255)
        differences = [f"{direction} {byte:02X}: {ours[(direction, byte)]} here, {theirs[(direction, byte)]} there"
                       for direction, byte in sorted(ours) if ours[(direction, byte)] != theirs.get((direction, byte))]
        self.assertEqual(differences, [])
        self.assertEqual(ours.keys(), theirs.keys())

    def test_streams_packed_in_pieces_are_identical_and_read_back(self):
        def dump(command):
            return subprocess.run(command, stdin=subprocess.DEVNULL, capture_output=True, check=True,
                                  timeout=300).stdout.decode("ascii")
        ours = dump(LAUNCHER + [dump_beside(PROGRAM, "ondrell_pieced_stream_dump")]).splitlines()
        theirs = dump([dump_beside(PEER, "ondrell_pieced_stream_dump")]).splitlines()
        self.assertEqual([line.split()[-1] for line in ours], ["ok"] * 9)
        self.assertEqual(ours, theirs)

    def make_tree(self):
        for name, content in FILES.items():
            self.write(name, content)

    def test_archives_are_identical_and_read_alike(self):
        self.make_tree()
        for level in ("0", "1", "6", "9"):
            with self.subTest(level=level):
                ours = self.run_program("a", "-r", "-m" + level, f"ours{level}.pak", "data", "readme.txt")
                theirs = self.run_peer("a", "-r", "-m" + level, f"theirs{level}.pak", "data", "readme.txt")
                self.assertEqual((ours.status, theirs.status), (0, 0), ours.out + theirs.out)
                self.assertEqual(ours.body.replace(f"ours{level}", "*"), theirs.body.replace(f"theirs{level}", "*"))
                self.assertIn(f"\nTotal files: {len(FILES)}\n", ours.body)
                self.assertEqual(self.read(f"ours{level}.pak"), self.read(f"theirs{level}.pak"),
                                 "both builds write the same bytes")

                for archive in (f"ours{level}.pak", f"theirs{level}.pak"):
                    for command in ("l", "t"):
                        self.assertEqual(self.run_program(command, archive).body, self.run_peer(command, archive).body)

                # Each build extracts what the other one wrote.
                for run, archive, destination in ((self.run_program, f"theirs{level}.pak", f"by_ours{level}"),
                                                  (self.run_peer, f"ours{level}.pak", f"by_theirs{level}")):
                    result = run("x", archive, destination + "/")
                    self.assertEqual(result.status, 0, result.out)
                    for name, content in FILES.items():
                        self.assertEqual(self.read(f"{destination}/{name}"), content, name)
                    written = [p for p in self.tree(self.dir / destination) if not p.endswith("/")]
                    self.assertEqual(sorted(written), sorted(FILES))


if __name__ == "__main__":
    unittest.main()
