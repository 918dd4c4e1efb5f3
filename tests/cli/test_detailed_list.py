"""-v: "l" with packed sizes, ratios, methods and totals in fixed columns."""

import unittest
import zlib

from ondrell_cli import CliTestCase
from pak_format import Entry, build

TEXT = b"The quick brown fox jumps over the lazy dog. " * 200


def raw_deflate(data):
    packer = zlib.compressobj(9, zlib.DEFLATED, -15)
    return packer.compress(data) + packer.flush()


class DetailedList(CliTestCase):
    HEADING = ("List of 'g.pak':\n\n"
               "      Size     Packed Ratio Method           Name\n\n")

    def test_columns_methods_and_totals(self):
        # (entry, packed bytes shown, ratio, method)
        fast, default, best = (zlib.compress(TEXT, level) for level in (1, 6, 9))
        rows = [
            (Entry(b"stored.txt", b"abc"), "3", "100%", "stored"),
            (Entry(b"empty", b""), "0", "-", "stored"),
            (Entry(b"d\\fastest.txt", TEXT, flag=1, stream=fast), str(len(fast)), None, "deflated:fastest"),
            (Entry(b"d\\fast.txt", TEXT, flag=1, stream=zlib.compress(TEXT, 3)), None, None, "deflated:fast"),
            (Entry(b"d\\default.txt", TEXT, flag=1, stream=default), None, None, "deflated:default"),
            (Entry(b"d\\maximum.txt", TEXT, flag=1, stream=best), None, None, "deflated:maximum"),
            (Entry(b"raw", TEXT, flag=1, stream=raw_deflate(TEXT)), None, None, "deflated"),
            (Entry(b"tiny", b"a", flag=1, stream=zlib.compress(b"a" * 1, 9) * 20), None, ">999%", "deflated:maximum"),
            (Entry(b"\x82t\x82.txt", b"xy"), "2", "100%", "stored"),
            (Entry(b"outside", b"z" * 10, offset=10 ** 6), "-", "-", "missing"),
        ]
        self.write("g.pak", build([row[0] for row in rows]))
        result = self.run_program("l", "-v", "g.pak")
        self.assertEqual(result.status, 0, result.out)

        expected = []
        total_size = total_packed = 0
        for entry, packed, ratio, method in rows:
            block = entry.stream if entry.stream is not None else entry.data
            if packed is None:
                packed = str(len(block))
            if ratio is None:
                ratio = "%d%%" % ((len(block) * 100 + len(entry.data) // 2) // len(entry.data))
            name = entry.name.decode("cp437")
            expected.append("%10d %10s %5s %-16s %s\n" % (len(entry.data), packed, ratio, method, name))
            total_size += len(entry.data)
            total_packed += len(block) if packed != "-" else 0
        expected.append("---------- ---------- ----- ----------------\n")
        expected.append("%10d %10d %4d%%\n" % (total_size, total_packed,
                                              (total_packed * 100 + total_size // 2) // total_size))
        self.assertEqual(result.body, self.HEADING + "".join(expected) + "\nTotal files: %d\n\n" % len(rows))

    def test_archives_written_by_the_program_and_masks(self):
        self.write("t.txt", TEXT)
        self.write("s.bin", b"\x00\x01" * 10)
        self.assertEqual(self.run_program("a", "-m0", "g.pak", "s.bin").status, 0)
        self.assertEqual(self.run_program("a", "-m1", "g.pak", "t.txt").status, 0)
        result = self.run_program("l", "-V", "g.pak", "t.txt")
        self.assertEqual(result.status, 0, result.out)
        line = result.body.splitlines()[4]
        size, packed, ratio, method, name = line.split()
        self.assertEqual((size, name), (str(len(TEXT)), "t.txt"))
        self.assertLess(int(packed), len(TEXT))
        self.assertTrue(method.startswith("deflated:"), method)
        self.assertTrue(result.body.endswith("\nTotal files: 1\n\n"))
        self.assertNotIn("s.bin", result.body)

    def test_several_archives_each_with_its_totals(self):
        self.write("g.pak", build([Entry(b"a", b"1234")]))
        self.write("h.pak", build([Entry(b"b", b"12")]))
        body = self.run_program("l", "-v", "*.pak").body
        self.assertIn("         4          4  100%\n\nTotal files: 1\n", body)
        self.assertIn("         2          2  100%\n\nTotal files: 1\n", body)


if __name__ == "__main__":
    unittest.main()
