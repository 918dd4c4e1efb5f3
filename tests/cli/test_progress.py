"""The percentage after the progress line of a file that takes more than
about a second: on a terminal only, erased before the line's outcome."""

import os
import re
import time
import unittest

from ondrell_cli import CliTestCase, progress

# Large enough that deflating it at -m9 takes well over a second: letters of
# a small alphabet at random, which leave the compressor much to search.
BIG_BYTES = 96 << 20


def rendered(line):
    """The line as a terminal shows it: a backspace moves back one column,
    and what follows is written over what stood there."""
    cells, column = [], 0
    for char in line:
        if char == "\b":
            column = max(column - 1, 0)
            continue
        if column < len(cells):
            cells[column] = char
        else:
            cells.append(char)
        column += 1
    return "".join(cells).rstrip(" ")


class Progress(CliTestCase):
    def setUp(self):
        super().setUp()
        alphabet = bytes(97 + b % 16 for b in range(256))
        self.write("big.txt", os.urandom(BIG_BYTES).translate(alphabet))
        self.write("small.txt", b"small")

    def test_shown_on_a_terminal_then_erased(self):
        self.skip_on_windows("the console that Wine draws is not a terminal stream")
        # (terminal width, whether the percentage shows): the line of
        # big.txt takes 69 columns; a percentage that would reach the last
        # column could not be erased once the line wrapped.
        cases = [(0, True), (75, True), (74, False)]
        for columns, shown in cases:
            with self.subTest(columns=columns):
                (self.dir / "g.pak").unlink(missing_ok=True)
                began = time.monotonic()
                result = self.run_with_keys("a", "-m9", "g.pak", "small.txt", "big.txt", timeout=300,
                                            columns=columns)
                elapsed = time.monotonic() - began
                self.assertEqual(result.status, 0, result.out)
                lines = result.out.split("\n")
                big = next(line for line in lines if "big.txt" in line)
                percentages = re.findall(r" \d{1,3}%", big)
                if shown and not percentages and elapsed < 1.5:
                    self.skipTest("this machine packed the file too fast to show progress")
                self.assertEqual(bool(percentages), shown, repr(big))
                # Only percentages, backspaces and blanks stand between the
                # line's dots and its outcome, and the terminal shows the line
                # as without them.
                self.assertRegex(big, r"^'big\.txt +'\.\.\.(?: \d{1,3}%|\x08| )*Ok\.$")
                self.assertEqual(rendered(big), progress("big.txt") + "Ok.")
                self.assertIn(progress("small.txt") + "Ok.\n", result.out)

    def test_never_in_redirected_output(self):
        result = self.run_program("a", "-m9", "g.pak", "big.txt", timeout=300)
        self.assertEqual(result.status, 0, result.out)
        self.assertIn(progress("big.txt") + "Ok.\n", result.body)
        self.assertNotIn("%", result.out)
        self.assertNotIn("\b", result.out)


if __name__ == "__main__":
    unittest.main()
