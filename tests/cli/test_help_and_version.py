"""Help and version on request: standard output, status 0."""

import re
import unittest

from ondrell_cli import CliTestCase, BANNER_LINES
from test_front_end import USAGE

# The usage text, with the switches beyond it before its last empty line.
HELP = USAGE[:-1] + (
    " -s        Exit status 10-12 after a damaged entry, a file not opened or\n"
    "           refused, a mask that selected nothing\n"
    " -v        List with packed size, ratio and method of each entry\n"
    " -w        Entry masks of x, e, l, t and d are wildcards: * and ?\n"
    "\n"
    "ondrell --help shows this text, ondrell --version the versions.\n"
    "\n")


class HelpAndVersion(CliTestCase):
    def test_help_forms_print_banner_and_help_with_status_0(self):
        for args in (["--help"], ["-h"], ["-H"], ["-?"], ["/?"], ["--help", "game.pak"], ["-h", "-y", "x.pak", "a"]):
            with self.subTest(args=args):
                result = self.run_program(*args)
                self.assertEqual(result.status, 0)
                self.assertEqual(len(result.out.splitlines(keepends=True)[:BANNER_LINES]), BANNER_LINES)
                self.assertEqual(result.body, HELP)

    def test_version_names_program_and_libraries_with_status_0(self):
        result = self.run_program("--version")
        self.assertEqual(result.status, 0)
        self.assertRegex(result.out, r"\Aondrell 0\.92, built [A-Z][a-z]{2} [ 1-3]\d \d{4}\n"
                                     r"Compression: libdeflate \d+\.\d+ \(zlib \d+\.\d+(\.\d+)* where it packs smaller\)\n\Z")

    def test_near_forms_stay_what_they_were(self):
        # Only the exact forms in the command position ask; anything else is
        # judged as a command letter as before.
        for args, status in ((["--helpme", "x.pak"], 1), (["-help", "x.pak"], 1), (["--Version"], 1),
                             (["l", "--help", "x.pak"], 1)):
            with self.subTest(args=args):
                self.assertEqual(self.run_program(*args).status, status)


if __name__ == "__main__":
    unittest.main()
