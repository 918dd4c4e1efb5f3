"""Runs under a limit of address space (ulimit -v): several threads fall back
to fewer jobs in flight, and finally to one, where one thread would succeed;
an entry too large to be held whole is unpacked as a stream, in a fixed
amount of memory, whatever size it claims.

Builds with the address sanitizer cannot run under such a limit (it reserves
terabytes of address space at start) and are skipped, as is the Windows
build, which has no such limit."""

import os
import random
import resource
import shutil
import struct
import subprocess
import unittest

from ondrell_cli import CORRUPTED, PROGRAM, WINDOWS, CliTestCase, Result, lines
from pak_format import Entry, build

MIB = 1 << 20


def address_sanitized():
    path = shutil.which(PROGRAM) or PROGRAM
    try:
        with open(path, "rb") as program:
            return b"__asan_init" in program.read()
    except OSError:
        return False


class UnderAMemoryLimit(CliTestCase):
    def setUp(self):
        super().setUp()
        self.skip_on_windows("no limit of address space")
        if address_sanitized():
            self.skipTest("the address sanitizer cannot run under a limit of address space")
        if len(os.sched_getaffinity(0)) < 2:
            self.skipTest("one processor: nothing to fall back from")

    def run_limited(self, processors, limit, *args):
        """Runs on one processor or on every one, with at most `limit` bytes
        of address space (none: no limit)."""
        first = min(os.sched_getaffinity(0))

        def prepare():
            if processors == 1:
                os.sched_setaffinity(0, {first})
            if limit is not None:
                resource.setrlimit(resource.RLIMIT_AS, (limit, limit))
        completed = subprocess.run(self.command(args), cwd=self.dir, stdin=subprocess.DEVNULL,
                                   stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=300,
                                   start_new_session=True, preexec_fn=prepare)
        return Result(completed.returncode, completed.stdout, completed.stderr)

    def test_two_large_files_that_fit_only_one_at_a_time(self):
        # Packing one 64 MiB file takes its bytes and its stream's room, some
        # 128 MiB; two at once do not fit in 256 MiB, one does.
        text = b"".join(b"line %d of a text that packs well\n" % n for n in range(50000))
        for index in range(2):
            data = (text * (64 * MIB // len(text) + 1))[:64 * MIB]
            self.write(f"big{index}.txt", data if index == 0 else data[::-1])
        alone = self.run_limited(1, None, "a", "-m1", "alone.pak", "big0.txt", "big1.txt")
        self.assertEqual(alone.status, 0, alone.out)
        for processors in (1, 2):
            with self.subTest(processors=processors):
                result = self.run_limited(processors, 256 * MIB, "a", "-m1", f"p{processors}.pak",
                                          "big0.txt", "big1.txt")
                self.assertEqual(result.status, 0, result.out)
                self.assertEqual(result.out.replace(f"p{processors}.pak", "alone.pak"), alone.out)
                self.assertEqual(self.read(f"p{processors}.pak"), self.read("alone.pak"))

    def least_limit(self, succeeds):
        """The least limit of address space, to 64 KiB, under which
        `succeeds(limit)` holds on one processor."""
        low, high = 8 * MIB, 256 * MIB
        self.assertTrue(succeeds(high))
        while high - low > 64 * 1024:
            middle = (low + high) // 2
            low, high = (low, middle) if succeeds(middle) else (middle, high)
        return high

    # Near the least limit one thread needs, two threads must fall back to
    # one and do the same. They may need the workers' own tables more (a few
    # hundred KiB), not the stacks, packers and buffers of workers that
    # stopped, nor the pieces a stream unpacks ahead (2 to 3 MiB).
    margin = 768 * 1024

    def test_at_the_least_memory_one_thread_needs_two_pack_too(self):
        # A file of one piece and a byte: two jobs, one on each worker.
        self.write("noise.bin", random.Random(7).randbytes(4 * MIB + 1))

        def packs(processors, limit):
            result = self.run_limited(processors, limit, "a", "-m6", f"p{processors}.pak", "noise.bin")
            (self.dir / f"p{processors}.pak").unlink(missing_ok=True)
            return result.status == 0

        limit = self.least_limit(lambda limit: packs(1, limit)) + self.margin
        alone = self.run_limited(1, None, "a", "-m6", "alone.pak", "noise.bin")
        result = self.run_limited(2, limit, "a", "-m6", "two.pak", "noise.bin")
        self.assertEqual(result.status, 0, result.out)
        self.assertEqual(result.out.replace("two.pak", "alone.pak"), alone.out)
        self.assertEqual(self.read("two.pak"), self.read("alone.pak"))

    def test_at_the_least_memory_one_thread_needs_two_extract_too(self):
        # Small entries, one above 4 MiB that comes as a stream (on two
        # processors with pieces unpacked ahead, where there is memory), and
        # small entries after it, unpacked ahead meanwhile.
        rng = random.Random(8)
        words = [bytes(rng.choice(b"abcdefgh") for _ in range(rng.randint(2, 8))) for _ in range(500)]
        big = b" ".join(rng.choice(words) for _ in range(1_200_000))
        entries = [Entry(b"s%02d.bin" % index, rng.randbytes(3000), flag=1) for index in range(80)]
        self.write("e.pak", build(entries[:40] + [Entry(b"zbig.txt", big, flag=1)] + entries[40:]))

        def extracts(processors, limit):
            shutil.rmtree(self.dir / "out", ignore_errors=True)
            result = self.run_limited(processors, limit, "e", "e.pak", "out/")
            return result, (sorted(os.listdir(self.dir / "out")) if (self.dir / "out").exists() else [])

        def whole(result_and_files):
            result, files = result_and_files
            return result.status == 0 and len(files) == 81

        limit = self.least_limit(lambda limit: whole(extracts(1, limit))) + self.margin
        result, files = extracts(2, limit)
        self.assertEqual(result.status, 0, result.out)
        self.assertNotIn("Not enough memory!", result.out)
        self.assertEqual(len(files), 81)
        self.assertEqual(self.read("out/zbig.txt"), big)

    def test_a_stream_leaves_its_memory_to_the_entries_after_it(self):
        # A streamed entry, then small ones that fit where it does not. Under
        # any limit at which the small entries alone are tested, neither the
        # stream's failed start nor its finished run may keep memory that
        # leaves them none (it kept 1.5 MiB either way).
        rng = random.Random(9)
        small = [Entry(b"s%02d.bin" % index, rng.randbytes(200_000), flag=1) for index in range(20)]
        self.write("small.pak", build(small))
        self.write("both.pak", build([Entry(b"big.bin", rng.randbytes(5 * MIB), flag=1)] + small))

        def tests_whole(name, limit):
            result = self.run_limited(1, limit, "t", name)
            return result.status == 0 and "Not enough memory!" not in result.out

        low = self.least_limit(lambda limit: tests_whole("small.pak", limit)) + 256 * 1024
        high = self.least_limit(lambda limit: tests_whole("both.pak", limit)) + 1024 * 1024
        for limit in range(low, high, 128 * 1024):
            with self.subTest(limit=limit):
                result = self.run_limited(1, limit, "t", "both.pak")
                self.assertEqual(result.status, 0, result.out)
                self.assertEqual(result.out.count(" Ok.\n") + result.out.count("Not enough memory!"), 21)
                self.assertEqual([line for line in result.out.splitlines() if "Not enough memory!" in line
                                  and "big.bin" not in line], [])

    def test_a_first_block_far_past_the_records_costs_no_memory(self):
        # The first record puts the directory's end 1 GiB past the records (a
        # hole in a sparse file): only the records are read, so that 128 MiB
        # are plenty, and the entries are found there.
        gap = 1 << 30
        archive = build([Entry(b"a.txt", b"1"), Entry(b"b.txt", b"22")])
        records = 12 + 2 * 17
        with open(self.dir / "far.pak", "wb") as out:
            out.write(archive[:records])
            out.seek(gap, 1)
            out.write(archive[records:])
        with open(self.dir / "far.pak", "r+b") as out:
            for record in range(2):
                field = 12 + record * 17 + 13
                out.seek(field)
                out.write(struct.pack("<I", struct.unpack_from("<I", archive, field)[0] + gap))
        for processors in (1, 2):
            for command, outcome in (("l", "         2 b.txt\n"), ("t", lines(("a.txt", " Ok.\n"), ("b.txt", " Ok.\n")))):
                with self.subTest(command=command, processors=processors):
                    result = self.run_limited(processors, 128 * MIB, command, "far.pak")
                    self.assertEqual(result.status, 0, result.out)
                    self.assertIn(outcome + "\nTotal files: 2\n\n", result.body)

    def test_an_entry_larger_than_the_memory_is_unpacked_as_a_stream(self):
        # The entry claims 1.5 GB with a stream long enough to give it: under
        # 512 MiB its data could never be held whole, on any number of
        # threads. Streamed, its random stream is found damaged.
        stream = random.Random(20).randbytes(1_600_000)
        self.write("a-hostile.pak", build([Entry(b"before.txt", b"before"),
                                           Entry(b"huge.bin", flag=1, stream=stream, size=1_500_000_000),
                                           Entry(b"after.txt", b"after" * 1000, flag=1)]))
        self.write("b-good.pak", build([Entry(b"good.txt", b"good", flag=1)]))
        cases = [
            # command, extraction destination, outcome texts, what follows the walk
            ("t", [], " Ok.\n", " CRC error!\n", ""),
            ("x", ["out/"], "Ok.\n", "CRC error!\n", CORRUPTED),
        ]
        for command, destination, ok, damaged, after_walk in cases:
            outputs = []
            for processors in (1, 2):
                with self.subTest(command=command, processors=processors):
                    result = self.run_limited(processors, 512 * MIB, command, "*.pak", *destination)
                    self.assertEqual(result.status, 0, result.out)
                    self.assertIn(lines(("before.txt", ok), ("huge.bin", damaged), ("after.txt", ok)) +
                                  after_walk + "\nTotal files: 3\n\n", result.body)
                    self.assertIn(lines(("good.txt", ok)) + "\nTotal files: 1\n\n", result.body)
                    outputs.append(result.out)
                    if command == "x":
                        self.assertEqual(self.tree(self.dir / "out"), ["after.txt", "before.txt", "good.txt"])
                        self.assertEqual(self.read("out/after.txt"), b"after" * 1000)
                        shutil.rmtree(self.dir / "out")
            self.assertEqual(outputs[0], outputs[1])
        # With -s the entry counts as damaged data.
        telling = self.run_limited(2, 512 * MIB, "t", "-s", "*.pak")
        self.assertEqual(telling.status, 10, telling.out)


if __name__ == "__main__":
    unittest.main()
