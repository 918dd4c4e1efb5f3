"""A run on one processor (taskset -c 0) and a run on every processor the
machine offers give the same console, exit status, archive bytes and files:
the threads that pack and unpack ahead change nothing a user sees."""

import os
import random
import resource
import shutil
import subprocess
import unittest
import zlib

from ondrell_cli import CliTestCase, Result, WINDOWS
from pak_format import Entry, build, damaged_stream, parse

ONE_PROCESSOR = ["taskset", "-c", "0"]


def files():
    rng = random.Random(14)
    text = b"".join(b"line %d of a text that packs well\n" % n for n in range(4000))
    made = {}
    for index in range(40):
        size = [0, 30, 700, 5000, 90000, 400000][index % 6]
        kind = index % 3
        data = text[:size] if kind == 0 else rng.randbytes(size) if kind == 1 else (text[:size // 2] + rng.randbytes(size // 2))
        made[f"data/d{index % 4}/f{index:02d}.bin"] = data
    # Larger than the buffer a worker keeps between files: the other worker
    # packs the files after it while it is deflated.
    made["data/d1/f00.big"] = (text * 12)[:1_600_000]
    # Packed in three pieces, text and random bytes by turns: the pieces go to
    # both workers and join into one stream.
    made["data/d2/pieces.big"] = b"".join((text * 3)[:900_000] if n % 2 == 0 else rng.randbytes(700_000)
                                          for n in range(13))[:9_500_000]
    return made


def block_offsets(archive):
    """The offset field of each record of the archive's directory."""
    offsets, at = [], 12
    for _ in range(int.from_bytes(archive[8:12], "little")):
        name_length = int.from_bytes(archive[at:at + 4], "little")
        at += 4 + name_length
        offsets.append(int.from_bytes(archive[at + 4:at + 8], "little"))
        at += 8
    return offsets


class OneAndMoreThreads(CliTestCase):
    def run_on(self, processors, *args):
        command = (ONE_PROCESSOR if processors == 1 else []) + self.command(args)
        completed = subprocess.run(command, cwd=self.dir, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                   stderr=subprocess.PIPE, timeout=120, start_new_session=True)
        return Result(completed.returncode, completed.stdout, completed.stderr)

    def setUp(self):
        super().setUp()
        if shutil.which("taskset") is None:
            self.skipTest("taskset is missing")
        if len(os.sched_getaffinity(0)) < 2:
            self.skipTest("one processor: nothing to compare")
        for name, data in files().items():
            self.write(name, data)

    def same(self, first, second):
        self.assertEqual(first.status, second.status)
        self.assertEqual(first.out, second.out)

    def test_adding_extracting_and_testing_agree(self):
        for level in ("0", "1", "6", "9"):
            with self.subTest(level=level):
                runs = {}
                for processors in (1, 2):
                    archive = f"p{processors}.pak"
                    added = self.run_on(processors, "a", "-r", "-m" + level, archive, "data")
                    runs[processors] = (added, self.read(archive))
                    os.replace(self.dir / archive, self.dir / "game.pak")
                    tested = self.run_on(processors, "t", "game.pak")
                    extracted = self.run_on(processors, "x", "game.pak", f"out{processors}/")
                    flat = self.run_on(processors, "e", "game.pak", "data/d1", f"flat{processors}/")
                    runs[processors] += (tested, extracted, flat)
                    self.assertEqual(added.status, 0, added.out)
                (one_add, one_bytes, *one_reads), (two_add, two_bytes, *two_reads) = runs[1], runs[2]
                self.assertEqual(one_add.out.replace("p1.pak", "*"), two_add.out.replace("p2.pak", "*"))
                self.assertEqual(one_bytes, two_bytes)
                for one, two in zip(one_reads, two_reads):
                    self.same(one, two)
                for kind in ("out", "flat"):
                    self.assertEqual(self.tree(self.dir / f"{kind}1"), self.tree(self.dir / f"{kind}2"))
                    for name in self.tree(self.dir / f"{kind}1"):
                        if not name.endswith("/"):
                            self.assertEqual(self.read(f"{kind}1/{name}"), self.read(f"{kind}2/{name}"))
                    shutil.rmtree(self.dir / f"{kind}1")
                    shutil.rmtree(self.dir / f"{kind}2")

    def test_a_piece_that_packs_worse_than_its_file_sample_agrees(self):
        # Random bytes first, text after: the file's sample is mostly text,
        # so the room guessed for its first piece is too small for its
        # stream, which is packed again with the full room; a text file
        # beside it goes in the rooms its sample guesses.
        rng = random.Random(23)
        text = b"".join(b"record %d of a log that packs well\n" % n for n in range(200000))
        self.write("guess/noise_then_text.bin", rng.randbytes(4 << 20) + text[:5 << 20])
        self.write("guess/text.txt", text[:6 << 20])
        for level in ("8", "9"):
            with self.subTest(level=level):
                runs = [self.run_on(processors, "a", "-r", "-m" + level, f"g{processors}.pak", "guess")
                        for processors in (1, 2)]
                self.assertEqual(runs[0].status, 0, runs[0].out)
                self.assertEqual(runs[0].out.replace("g1.pak", "*"), runs[1].out.replace("g2.pak", "*"))
                self.assertEqual(self.read("g1.pak"), self.read("g2.pak"))
                extracted = self.run_on(2, "x", "g2.pak", f"out{level}/")
                self.assertEqual(extracted.status, 0, extracted.out)
                for name in ("noise_then_text.bin", "text.txt"):
                    self.assertEqual(self.read(f"out{level}/guess/{name}"), self.read(f"guess/{name}"))

    def test_files_that_cannot_be_opened_or_grew_are_reported_in_their_place(self):
        if WINDOWS:
            self.skipTest("Windows build: symbolic links made on Linux are no Windows links")
        # Dangling links that the search reports as files: each gets its
        # "Couldn't open" line where it stands in the order, among files that
        # are packed ahead of it.
        for index in (3, 17, 18, 39):
            os.remove(self.dir / f"data/d{index % 4}/f{index:02d}.bin")
            os.symlink("nowhere", self.dir / f"data/d{index % 4}/f{index:02d}.bin")
        results = [self.run_on(processors, "a", "-r", "-m6", f"p{processors}.pak", "data") for processors in (1, 2)]
        self.assertEqual(results[0].out.replace("p1.pak", "*"), results[1].out.replace("p2.pak", "*"))
        self.assertEqual(results[0].out.count("Couldn't open this file!"), 4)
        self.assertEqual(self.read("p1.pak"), self.read("p2.pak"))

    def test_a_selection_whose_paths_leave_memory_agrees(self):
        # Over a megabyte of paths, which leave memory while the files are
        # packed and come back afterwards: every file is read by its own
        # path and reported in its place, a file in pieces among them, the
        # directory names each, and a move removes exactly the files stored.
        rng = random.Random(5)
        names = [f"many/d{index % 16:02d}/{'n' * 150}{index:05d}.txt" for index in range(6000)]
        self.assertGreater(sum(len(str(self.dir)) + len(name) + 2 for name in names), 1 << 20)
        for index, name in enumerate(names):
            self.write(name, b"file %d of many " % index * (index % 9))
        text = b"".join(b"line %d of a text that packs well\n" % n for n in range(200000))
        self.write("many/d07/big.txt", text[:(4 << 20) + 5000] + rng.randbytes(3000))
        results = [self.run_on(processors, "a", "-r", "-m1", f"p{processors}.pak", "many") for processors in (1, 2)]
        self.assertEqual(results[0].status, 0, results[0].out)
        self.assertEqual(results[0].out.replace("p1.pak", "*"), results[1].out.replace("p2.pak", "*"))
        self.assertEqual(results[0].out.count("Ok."), 6001)
        self.assertEqual(self.read("p1.pak"), self.read("p2.pak"))
        stored = {entry.name for entry in parse(self.read("p1.pak"))}
        self.assertEqual(stored, {name.replace("/", "\\").encode() for name in names + ["many/d07/big.txt"]})
        moved = self.run_on(2, "m", "-y", "-r", "-m1", "p2.pak", "many")
        self.assertEqual(moved.status, 0, moved.out)
        self.assertEqual(self.tree(self.dir / "many"), [f"d{index:02d}/" for index in range(16)])
        tested = self.run_on(2, "t", "p2.pak")
        self.assertEqual(tested.status, 0, tested.out)

    def test_many_small_files_packed_in_groups_agree(self):
        if WINDOWS:
            self.skipTest("Windows build: symbolic links made on Linux are no Windows links")
        # Small files go to the workers in groups: files that cannot be opened
        # at a group's start, in its middle and at its end are still reported
        # in their place, and the archive is the one of one thread.
        rng = random.Random(41)
        for index in range(300):
            path = self.dir / f"small/s{index:03d}.txt"
            if index in (0, 1, 64, 100, 127, 128, 299):
                path.parent.mkdir(exist_ok=True)
                os.symlink("nowhere", path)
            else:
                self.write(f"small/s{index:03d}.txt", rng.randbytes(rng.randint(0, 3000)) if index % 2 else
                           b"small text %d " % index * rng.randint(0, 200))
        results = [self.run_on(processors, "a", "-r", "-m9", f"p{processors}.pak", "small") for processors in (1, 2)]
        self.assertEqual(results[0].status, 0, results[0].out)
        self.assertEqual(results[0].out.replace("p1.pak", "*"), results[1].out.replace("p2.pak", "*"))
        self.assertEqual(results[0].out.count("Couldn't open this file!"), 7)
        self.assertEqual(self.read("p1.pak"), self.read("p2.pak"))

    def test_bad_entries_among_many_small_ones_agree(self):
        # Small entries travel to a worker many at a time: bad data, a huge
        # claimed size and a block shared with an earlier entry, each in the
        # middle of such a run, are reported in their place.
        entries = [Entry(b"s\\f%03d.txt" % n, b"small entry %d " % n * (n % 40), flag=n % 2) for n in range(300)]
        entries[70] = Entry(b"s\\bad.txt", b"x" * 500, flag=1, stream=damaged_stream(b"x" * 500))
        entries[71] = Entry(b"s\\huge.txt", b"hi", flag=1, size=0x7FFFFFFF)
        entries[200].offset = block_offsets(build(entries))[199]
        self.write("game.pak", build(entries))
        for command in ("t", "x", "e"):
            with self.subTest(command=command):
                runs = [self.run_on(p, command, "game.pak", *([] if command == "t" else [f"{command}{p}/"]))
                        for p in (1, 2)]
                self.same(*runs)
                self.assertEqual(runs[0].out.count("CRC error!"), 3)
                if command != "t":
                    one, two = self.dir / f"{command}1", self.dir / f"{command}2"
                    self.assertEqual(len(self.tree(one)), 297 + (command == "x"))
                    self.assertEqual(self.tree(one), self.tree(two))
                    for name in self.tree(one):
                        if not name.endswith("/"):
                            self.assertEqual((one / name).read_bytes(), (two / name).read_bytes())

    def test_large_entries_tested_side_by_side_agree(self):
        # The test checks large entries on the workers, piece by piece, while
        # the entries after them are checked too: each outcome still comes in
        # its place, a damaged large entry's as well as a cut one's.
        rng = random.Random(24)
        big_text = b"".join(b"row %d of a large table\n" % n for n in range(260_000))
        big_noise = rng.randbytes(5_000_000)
        entries = [Entry(b"s\\f%03d.txt" % n, b"small entry %d " % n * (n % 30), flag=n % 2) for n in range(60)]
        entries[5] = Entry(b"big\\text.txt", big_text, flag=1)
        entries[6] = Entry(b"big\\bad.txt", big_text, flag=1, stream=damaged_stream(big_text))
        entries[20] = Entry(b"big\\noise.bin", big_noise)
        entries[21] = Entry(b"s\\bad.txt", b"x" * 500, flag=1, stream=damaged_stream(b"x" * 500))
        entries[40] = Entry(b"big\\short.txt", big_text + b"!", flag=1, stream=zlib.compress(big_text))
        self.write("game.pak", build(entries))
        runs = [self.run_on(p, "t", "game.pak") for p in (1, 2)]
        self.same(*runs)
        lines = [line for line in runs[0].out.splitlines() if line.endswith(("Ok.", "CRC error!"))]
        self.assertEqual(len(lines), 60)
        self.assertEqual([n for n, line in enumerate(lines) if line.endswith("CRC error!")], [6, 21, 40])

    def test_a_low_limit_of_descriptors_changes_nothing(self):
        # After some files in the destination, further ones may be made there
        # ahead, each holding a descriptor: under a limit of descriptors that
        # one processor just needs, the directories of the deep entries after
        # them must still open.
        self.skip_on_windows("no limit of descriptors")
        entries = [Entry(b"f%02d.txt" % n, b"x" * n) for n in range(40)]
        entries += [Entry(b"a\\b\\c\\d\\e\\f\\g\\h%d.txt" % n, b"y" * n) for n in range(8)]
        self.write("game.pak", build(entries))

        def extract(processors, limit):
            shutil.rmtree(self.dir / "out", ignore_errors=True)
            command = (ONE_PROCESSOR if processors == 1 else []) + self.command(["x", "game.pak", "out/"])
            completed = subprocess.run(command, cwd=self.dir, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                       stderr=subprocess.PIPE, timeout=60, start_new_session=True,
                                       preexec_fn=lambda: resource.setrlimit(resource.RLIMIT_NOFILE, (limit, limit)))
            return Result(completed.returncode, completed.stdout, completed.stderr)

        least = next(limit for limit in range(8, 64) if "Couldn't" not in extract(1, limit).out)
        for limit in range(least, least + 24, 2):
            with self.subTest(limit=limit):
                one, two = extract(1, limit), extract(2, limit)
                self.same(one, two)
                self.assertNotIn("Couldn't", two.out)

if __name__ == "__main__":
    unittest.main()
