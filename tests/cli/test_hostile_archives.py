"""Archives written by hand the way an attacker would: streams that inflate
to another length than their entry's size, blocks shared between entries,
and names that carry control characters."""

import unittest

from ondrell_cli import CliTestCase, CORRUPTED, lines
from pak_format import Entry, build

OK, CRC = "Ok.\n", "CRC error!\n"
TEST_OK, TEST_CRC = " Ok.\n", " CRC error!\n"

# An earlier entry whose text would stay in a reused buffer.
SECRET = b"the text of another entry; " * 4000


class StreamsOfAnotherLength(CliTestCase):
    def test_a_short_stream_after_a_long_entry_gives_no_foreign_bytes(self):
        self.write("game.pak", build([Entry(b"secret.txt", SECRET, flag=1),
                                      Entry(b"short.txt", b"hi", flag=1, size=100_000),
                                      Entry(b"long.txt", b"hi" * 600, flag=1, size=2)]))
        result = self.run_program("t", "game.pak")
        self.assertIn(lines(("secret.txt", TEST_OK), ("short.txt", TEST_CRC), ("long.txt", TEST_CRC)), result.body)
        for command in ("x", "e"):
            with self.subTest(command):
                result = self.run_program(command, "game.pak", command + "/")
                self.assertIn(lines(("secret.txt", OK), ("short.txt", CRC), ("long.txt", CRC)) + CORRUPTED,
                              result.body)
                self.assertEqual(self.tree(self.dir / command), ["secret.txt"])
                self.assertEqual(self.read(command + "/secret.txt"), SECRET)

    def test_a_size_past_deflates_ratio_is_bad_data_without_inflating(self):
        # 60 bytes that claim 2 GB: a stream of n bytes inflates to 1032 n at most.
        archive = build([Entry(b"huge.bin", b"hi", flag=1, size=0x7FFFFFFF)])
        self.assertLess(len(archive), 64)
        self.write("game.pak", archive)
        self.assertIn(lines(("huge.bin", TEST_CRC)), self.run_program("t", "game.pak").body)
        result = self.run_program("x", "game.pak", "out/")
        self.assertIn(lines(("huge.bin", CRC)) + CORRUPTED, result.body)
        self.assertFalse((self.dir / "out").exists())


if __name__ == "__main__":
    unittest.main()
