"""The command line: banner, usage, switches, archive argument, destination,
masks and list files, and the fatal messages of a bad command line."""

import re
import unittest

from ondrell_cli import CliTestCase, EXIT_MESSAGES
from pak_format import Entry, build

USAGE = (
    "Usage: Ondrell <command> [<switches>] <archive> [<files>] [<@listfiles>]\n"
    "                [<path_to_extract\\>]\n"
    "\n"
    "Commands:\n"
    " a         Add files to archive\n"
    " d         Delete files from archive\n"
    " e         Extract files to current directory\n"
    " l         List archive\n"
    " m         Move files to archive\n"
    " t         Test archive\n"
    " u         Update files in archive - same as Add\n"
    " x         Extract files with full path\n"
    "\n"
    "Switches:\n"
    " -ap<path> Set path inside archive\n"
    " -m<0..9>  Set compression level (0 - store (default), 9 - maximal)\n"
    " -o        Overwrite existing files\n"
    " -r        Recourse subdirectories\n"
    " -y        Assume 'Yes' on all queries\n"
    "\n"
)

NAMES = [b"a.txt", b"b.txt", b"dir\\c.txt", b"\\lead", b"-y", b"\x82t\x82.txt"]


class FrontEndCase(CliTestCase):
    def setUp(self):
        super().setUp()
        self.write("arc.pak", build([Entry(name, b"x" * i) for i, name in enumerate(NAMES)]))

    def listed(self, result):
        """The names a listing shows, in order."""
        self.assertEqual(result.status, 0, result.out)
        return re.findall(r"^ +\d+ (.*)$", result.body, re.M)


class BannerAndUsage(FrontEndCase):
    def test_banner_names_title_date_and_the_deflate_libraries(self):
        lines = self.run_program().out.split("\n")
        self.assertEqual(lines[0], "")
        self.assertRegex(lines[1], r"^Mirvak's PAK-archive manager 0\.92, built [A-Z][a-z]{2} [ 1-3]\d \d{4}$")
        self.assertEqual(lines[2], "Compression by the libdeflate library, version 1.14 "
                                   "(zlib 1.2.13 where it packs smaller)")
        self.assertTrue(lines[3].startswith("***") and lines[3].endswith("***"))
        self.assertTrue(lines[4].startswith("***") and lines[4].endswith("***"))
        self.assertEqual(lines[5], "")

    def test_too_few_arguments_print_usage_with_status_1(self):
        for args in ([], ["l"], ["anything"]):
            with self.subTest(args=args):
                result = self.run_program(*args)
                self.assertEqual(result.status, 1)
                self.assertEqual(result.body, USAGE)


class Switches(FrontEndCase):
    def test_accepted_forms(self):
        for switch in ["-y", "-Y", "-o", "-O", "-r", "-R", "-m0", "-M7", "-m9", "-apdata", "-APdata\\", "-Apx/y"]:
            with self.subTest(switch=switch):
                self.assertEqual(len(self.listed(self.run_program("l", switch, "arc.pak"))), len(NAMES))

    def test_refused_forms_end_with_code_1(self):
        for switch in ["-ap", "-a", "-abc", "-m", "-m10", "-mx", "-ox", "-yes", "-", "-q", "-o1"]:
            with self.subTest(switch=switch):
                self.assertFatal(self.run_program("l", switch, "arc.pak"), 1)

    def test_switch_repeated_and_several_switches(self):
        self.assertEqual(len(self.listed(self.run_program("l", "-m9", "-m0", "-y", "-o", "-r", "arc.pak"))), len(NAMES))

    def test_switches_count_only_before_the_archive(self):
        self.assertEqual(self.listed(self.run_program("l", "arc.pak", "-y")), ["-y"])

    def test_no_archive_argument_is_code_1(self):
        for args in (["x", "-y"], ["l", "-y", "-o"]):
            with self.subTest(args=args):
                self.assertFatal(self.run_program(*args), 1)


class CommandLetter(FrontEndCase):
    def test_only_the_first_character_counts(self):
        for command in ["l", "L", "list", "Lx"]:
            with self.subTest(command=command):
                self.assertEqual(len(self.listed(self.run_program(command, "arc.pak"))), len(NAMES))

    def test_unknown_command_letters_end_with_code_1(self):
        for command in ["q", "", "-y", "z", "1"]:
            with self.subTest(command=command):
                result = self.run_program(command, "arc.pak")
                self.assertFatal(result, 1)
                self.assertEqual(result.body, EXIT_MESSAGES[1])

    def test_list_files_are_read_before_the_command_is_judged(self):
        self.assertFatal(self.run_program("q", "arc.pak", "@missing.lst"), 2)


class ArchiveSearch(FrontEndCase):
    def test_pak_is_appended_when_the_name_is_not_found(self):
        result = self.run_program("l", "arc")
        self.assertIn("List of 'arc.pak':", result.out)

    def test_a_directory_that_matches_is_the_hit_and_is_skipped(self):
        (self.dir / "game").mkdir()
        self.write("game.pak", self.read("arc.pak"))
        result = self.run_program("l", "game")
        self.assertEqual((result.status, result.body), (0, ""))

    def test_missing_archive_is_code_4(self):
        self.assertFatal(self.run_program("l", "nothing"), 4)
        self.assertFatal(self.run_program("t", "*.none"), 4)

    def test_over_long_archive_name_is_refused(self):
        result = self.run_program("l", "a" * 256)
        self.assertFatal(result, 1)
        self.assertIn("longer than 255", result.out)
        self.assertFatal(self.run_program("l", "a" * 255), 4)


class Destination(FrontEndCase):
    def test_forms(self):
        cases = [
            (["out\\"], NAMES),                     # destination only: the mask "*"
            (["out/"], NAMES),                      # "/" is a separator on this system
            (['out"'], NAMES),                      # a closing quote counts as a backslash
            (["a.txt", "out\\"], [b"a.txt"]),
            (["a.txt", ""], [b"a.txt", b"\\lead"]),  # an empty last argument is an empty mask
            ([""], [b"\\lead"]),
        ]
        for files, expected in cases:
            with self.subTest(files=files):
                shown = self.listed(self.run_program("l", "arc.pak", *files))
                self.assertEqual(shown, [self.shown(name) for name in expected])

    def test_over_long_destination_is_refused(self):
        self.assertFatal(self.run_program("l", "arc.pak", "d" * 255 + "\\"), 1)
        self.assertEqual(self.run_program("l", "arc.pak", "d" * 254 + "\\").status, 0)

    @staticmethod
    def shown(name):
        return name.decode("cp437")


class ListFiles(FrontEndCase):
    def test_line_ends_and_lines(self):
        cases = [
            (b"a.txt\r\nb.txt\r\n", ["a.txt", "b.txt"]),
            (b"a.txt\nb.txt\n", ["a.txt", "b.txt"]),
            (b"a.txt\rb.txt\r", ["a.txt", "b.txt"]),
            (b"a.txt\r\nb.txt", ["a.txt", "b.txt"]),      # last line without its line end
            (b"a.txt\r\n\r\nb.txt\r\n", ["a.txt", "b.txt", "\\lead"]),  # empty line: empty mask
            (b"", []),                                       # empty list file: no mask, no default
            (b"dir/c.txt\n", ["dir\\c.txt"]),                 # "/" becomes "\"
            (b"\x82t\x82.txt\r\n", ["été.txt"]),              # OEM bytes become ANSI
        ]
        for content, expected in cases:
            with self.subTest(content=content):
                if b"/" in content:
                    self.skip_on_windows("'/' in a list file stays '/'; the Linux build alone maps it")
                self.write("l.lst", content)
                self.assertEqual(self.listed(self.run_program("l", "arc.pak", "@l.lst")), expected)

    def test_two_list_files_and_arguments_all_contribute(self):
        self.write("one.lst", b"a.txt\r\n")
        self.write("two.lst", b"b.txt")
        shown = self.listed(self.run_program("l", "arc.pak", "@one.lst", "dir", "@two.lst"))
        self.assertEqual(shown, ["a.txt", "b.txt", "dir\\c.txt"])

    def test_list_file_errors(self):
        (self.dir / "folder").mkdir()
        self.write("l1.lst", b"a.txt")
        for name in ["missing.lst", "folder", "l?.lst"]:
            with self.subTest(name=name):
                self.assertFatal(self.run_program("l", "arc.pak", "@" + name), 2)

    def test_capacities_are_refused_before_they_overflow(self):
        self.write("many.lst", b"x\n" * 65600)
        self.assertEqual(self.listed(self.run_program("l", "arc.pak", "@many.lst")), [])
        self.write("many.lst", b"x\n" * 65601)
        self.assertFatal(self.run_program("l", "arc.pak", "@many.lst"), 3)
        self.write("huge.lst", b"y" * 0x1040000)
        self.assertFatal(self.run_program("l", "arc.pak", "@huge.lst"), 3)
        self.write("huge.lst", b"y" * (0x1040000 - 3))
        self.assertEqual(self.run_program("l", "arc.pak", "@huge.lst").status, 0)


if __name__ == "__main__":
    unittest.main()
