"""-s: a run that reported a problem on a line ends with a status that tells
it, once its work is done; without -s the status stays 0."""

import unittest

from ondrell_cli import CliTestCase
from pak_format import Entry, build, damaged_stream, parse

SOUND = [Entry(b"a.txt", b"alpha"), Entry(b"dir\\b.txt", b"beta" * 50, flag=1)]
DAMAGED = SOUND + [Entry(b"bad.bin", b"x" * 300, flag=1, stream=damaged_stream(b"x" * 300))]


class TellingStatus(CliTestCase):
    def prepare(self, case, files):
        root = self.dir / case
        for name, content in files.items():
            path = root / name
            path.parent.mkdir(parents=True, exist_ok=True)
            path.write_bytes(content)
        return root

    def test_statuses(self):
        sound, damaged = build(SOUND), build(DAMAGED)
        # (case, files, command, switches, arguments after the archive, status with -s)
        cases = [
            ("sound test", {"g.pak": sound}, "t", [], [], 0),
            ("sound extract", {"g.pak": sound}, "x", [], ["out/"], 0),
            ("sound add", {"new.txt": b"n"}, "a", [], ["new.txt"], 0),
            ("sound delete", {"g.pak": sound}, "d", [], ["dir"], 0),
            ("empty list file", {"g.pak": sound, "e.lst": b""}, "l", [], ["@e.lst"], 0),
            ("test finds damage", {"g.pak": damaged}, "t", [], [], 10),
            ("extract finds damage", {"g.pak": damaged}, "e", [], ["flat/"], 10),
            ("damage is graver than a mask", {"g.pak": damaged}, "t", [], ["bad.bin", "none"], 10),
            ("file not created", {"g.pak": sound, "a.txt": b"old"}, "x", [], [], 11),
            # No terminal answers the question: its answer is no, the user's
            # choice as an answer typed would be.
            ("existing file kept by the answer no", {"g.pak": sound, "a.txt": b"old"}, "x", ["-o"], [], 0),
            ("archive not recognized", {"g.pak": sound, "h.pak": b"not an archive"}, "l", [], [], 11),
            ("file refused for its stored name", {"Readme.txt": b"a", "README.TXT": b"b"}, "a", [],
             ["Readme.txt", "README.TXT"], 11),
            ("refusal is graver than a mask", {"g.pak": sound, "a.txt": b"old"}, "e", [], ["a.txt", "zz"], 11),
            ("list mask selects nothing", {"g.pak": sound}, "l", [], ["a.txt", "b.txt"], 12),
            ("list-file line selects nothing", {"g.pak": sound, "m.lst": b"a.txt\r\nnone\r\n"}, "t", [], ["@m.lst"], 12),
            ("pattern selects nothing", {"g.pak": sound}, "l", ["-w"], ["*.txt", "*.wav"], 12),
            ("delete mask removes nothing", {"g.pak": sound}, "d", [], ["a.txt", "missing"], 12),
            ("delete pattern removes nothing", {"g.pak": sound}, "d", ["-w"], ["*.wav"], 12),
            ("delete mask names only a file on the disk", {"g.pak": sound, "c.txt": b"c"}, "d", [], ["c.txt"], 12),
            ("add mask finds no file", {"new.txt": b"n"}, "a", [], ["new.txt", "absent.txt"], 12),
            ("a mask that selected elsewhere counts", {"g.pak": sound, "h.pak": build([Entry(b"c")])},
             "l", [], ["c", "a.txt"], 0),
        ]
        for case, files, command, switches, rest, status in cases:
            for telling in (False, True):
                with self.subTest(case=case, telling=telling):
                    root = self.prepare(case + (" s" if telling else ""), files)
                    archive = "*.pak" if command == "l" and "h.pak" in files else "g.pak"
                    result = self.run_program(command, *switches, *(["-s"] if telling else []), archive, *rest,
                                              cwd=root)
                    self.assertEqual(result.status, status if telling else 0, result.out)
                    if status:
                        # The work is done all the same.
                        self.assertIn("Total files", result.out)

    def test_status_comes_after_the_update_is_in_place(self):
        self.write("keep.txt", b"k")
        result = self.run_program("a", "-s", "g.pak", "keep.txt", "gone.txt")
        self.assertEqual(result.status, 12)
        self.assertEqual([e.name for e in parse(self.read("g.pak"))], [b"keep.txt"])

    def test_switch_forms(self):
        self.write("g.pak", build(SOUND))
        self.assertEqual(self.run_program("l", "-S", "g.pak", "none").status, 12)
        for bad in ("-sx", "-ss"):
            with self.subTest(switch=bad):
                self.assertEqual(self.run_program("l", bad, "g.pak").status, 1)


if __name__ == "__main__":
    unittest.main()
