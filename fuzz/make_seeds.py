#!/usr/bin/env python3
"""Writes the seed inputs of the fuzz targets into fuzz/corpus/<target>/.

Reader seeds are archives of the shapes the tests build: stored and deflated
blocks, empty entries, nested names, damaged streams, odd counts, gaps and
long names. With --program, archives that the built program itself writes
are added as well. Command-line seeds are typical command lines and list
files in the target's input form (see command_line_target.cpp)."""

import argparse
import hashlib
import os
import struct
import subprocess
import sys
import tempfile
from pathlib import Path

HERE = Path(__file__).resolve().parent
sys.path.insert(0, str(HERE.parent / "tests" / "cli"))
from pak_format import Entry, build, deflate  # noqa: E402


def reader_seeds():
    text = b"The quick brown fox jumps over the lazy dog.\n" * 4
    bad_adler = bytearray(deflate(text))
    bad_adler[-1] ^= 0xFF
    yield build([Entry(b"a.txt", text)])
    yield build([Entry(b"a.txt", text, flag=1), Entry(b"data\\maps\\b.bin", bytes(range(256)))])
    yield build([Entry(b"empty", b""), Entry(b"empty2", b"", flag=1)])
    yield build([Entry(b"bad", text, flag=1, stream=bytes(bad_adler))])
    yield build([Entry(b"cut", text, flag=1, stream=deflate(text)[:10])])
    yield build([Entry(b"two", text, flag=2)])
    yield build([Entry(b"a", b"1"), Entry(b"b", b"2")], count=0)
    yield build([Entry(b"a", b"1"), Entry(b"b", b"2")], count=1)
    yield build([Entry(b"a", b"1")], count=-1)
    # a gap of four bytes between the directory and the first block
    yield (b"PAK " + struct.pack("<Ii", 0, 1) + struct.pack("<i", 3) + b"gap" + struct.pack("<iI", 1, 31)
           + b"\0" * 4 + struct.pack("<I", 0) + b"x")
    yield build([Entry(b"..\\up.txt", b"up"), Entry(b"\\root.txt", b"r"), Entry(b"c:\\drive.txt", b"d")])
    yield build([Entry(b"dir\\", b"d"), Entry(b"", b"e"), Entry(b"x\0y", b"z")])
    yield build([Entry(b"n" * 255, b"long"), Entry(b"m" * 259, b"longer")])
    yield build([Entry(b"\x82t\xe9.txt", b"oem")])
    yield build([Entry(b"big", b"", size=0x7FFFFFF0)])
    yield build([Entry(b"same", b"1"), Entry(b"SAME", b"2"), Entry(b"same", b"3")])
    yield build([Entry(b"a", b"1")], reserved=1)
    yield b"PAK \0\0\0\0\1\0\0\0"
    # streams that inflate to fewer or more bytes than the entry's size
    yield build([Entry(b"secret", text * 8, flag=1), Entry(b"short", b"hi", flag=1, size=3000),
                 Entry(b"long", b"hi" * 50, flag=1, size=2)])
    # twenty entries on one deflated block, and one in the header
    names = [b"z%02d" % index for index in range(20)]
    start = 12 + 15 * len(names) + 13
    zeros = bytes(256 * 1024)
    yield build([Entry(names[0], zeros, flag=9)] +
                [Entry(name, zeros, flag=1, stream=b"", offset=start) for name in names[1:]] +
                [Entry(b"h", bytes([21, 0]), offset=4)])
    # names with control characters
    yield build([Entry(b"clear\x1b[2J\x07", b"1"), Entry(b"fake\r\n    9 x", b"2"), Entry(b"\x01\x08\x7f", b"3")])


def program_seeds(program):
    with tempfile.TemporaryDirectory() as scratch:
        work = Path(scratch)
        (work / "d" / "e").mkdir(parents=True)
        (work / "a.txt").write_bytes(b"alpha\n" * 30)
        (work / "d" / "b.bin").write_bytes(bytes(range(256)) * 3)
        (work / "d" / "e" / "c.txt").write_bytes(b"")
        for level in ("-m0", "-m9"):
            target = work / f"p{level}.pak"
            subprocess.run([program, "a", "-r", level, target.name, "a.txt", "d"], cwd=work,
                           stdout=subprocess.DEVNULL, check=True)
            yield target.read_bytes()


def command_line_input(list_file, *arguments):
    args = b"\0".join(a.encode() if isinstance(a, str) else a for a in arguments)
    return struct.pack("<H", len(list_file)) + list_file + args


def command_line_seeds():
    yield command_line_input(b"", "l", "game.pak")
    yield command_line_input(b"", "t", "game", "a.txt", "d")
    yield command_line_input(b"a.txt\r\nd\\b.txt\r\n", "l", "game.pak", "@l.lst")
    yield command_line_input(b"x\ny\rz\r\n\r\nlast", "t", "game.pak", "a", "@l.lst", "@two.lst", "b")
    yield command_line_input(b"", "x", "-o", "-y", "-apdata", "game.pak", "*.txt", "out/")
    yield command_line_input(b"", "a", "-m9", "-r", "new", "d", 'dest"')
    yield command_line_input(b"", "e", "-APsounds\\", "g*.pak", "a.txt", "dir\\")
    yield command_line_input(b"", "d", "-y", "game.pak", "@missing.lst")
    yield command_line_input(b"", "q", "game.pak")
    yield command_line_input(b"", "l", "-m10", "game.pak")
    yield command_line_input(b"", "l")
    yield command_line_input(b"\x82\xe9\r\n", "m", "-y", "game.pak", "@l.lst", "caf\u00e9.txt")


def write(directory, seeds):
    directory.mkdir(parents=True, exist_ok=True)
    for seed in seeds:
        (directory / ("seed-" + hashlib.sha1(seed).hexdigest()[:16])).write_bytes(seed)


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("--program", help="a built ondrell whose archives join the reader seeds")
    parser.add_argument("--out", default=str(HERE / "corpus"), help="corpus root (default: fuzz/corpus)")
    options = parser.parse_args()
    out = Path(options.out)
    write(out / "reader", reader_seeds())
    if options.program:
        write(out / "reader", program_seeds(os.path.abspath(options.program)))
    write(out / "command_line", command_line_seeds())


if __name__ == "__main__":
    main()
