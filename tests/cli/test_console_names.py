"""Names on the console itself, not redirected: every letter of code page
437 shows whole, and a control byte shows as its glyph. For the Windows
build this runs on Wine's console."""

import unittest

from ondrell_cli import CliTestCase
from pak_format import Entry, build


class ConsoleNames(CliTestCase):
    def test_names_show_whole_on_the_console(self):
        self.write("game.pak", build([Entry(b"caf\x82.txt", b"c"), Entry(b"na\x8bve.txt", b"n"),
                                      Entry(b"smile\x01.txt", b"s")]))
        names = ["caf\u00e9.txt", "na\u00efve.txt", "smile\u263a.txt"]
        listed = self.run_on_terminal("l", "game.pak")
        for name in names:
            self.assertIn(" " + name + "\n", listed)
        tested = self.run_on_terminal("t", "game.pak")
        for name in names:
            self.assertIn("'" + name + " " * (64 - len(name)) + "'...", tested)


if __name__ == "__main__":
    unittest.main()
