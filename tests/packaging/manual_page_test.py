#!/usr/bin/env python3
"""Checks the manual page: it renders without a warning, documents every
command and switch of the program's usage text, and gives every exit status
with the exact message the program prints for it.

Usage: manual_page_test.py <ondrell.1> <program> <exit_codes.cpp>
"""
import re
import shutil
import subprocess
import sys
import unittest

PAGE, PROGRAM, EXIT_CODES_SOURCE = sys.argv[1:4]


def page_source():
    with open(PAGE, encoding="utf-8") as page:
        return page.read()


def rendered_page():
    """The page as plain text, every run of white space made one blank."""
    text = subprocess.run(["mandoc", "-T", "ascii", "-O", "width=200", PAGE],
                          check=True, capture_output=True, text=True).stdout
    text = re.sub(r".\x08", "", text)  # bold and underline overstrikes
    return " ".join(text.split())


def usage_text():
    run = subprocess.run([PROGRAM], capture_output=True)
    assert run.returncode == 1, run
    return run.stdout.decode("utf-8")


def exit_messages():
    """{code: message} from the program's message table, in table order."""
    with open(EXIT_CODES_SOURCE, encoding="utf-8") as source:
        table = re.search(r"message_table\s*=\s*\{(.*?)\};", source.read(), re.S).group(1)
    literals = re.findall(r'"((?:[^"\\]|\\.)*)"', table)
    return {code: text.replace("\\n", " ").strip() for code, text in enumerate(literals) if text}


class ManualPage(unittest.TestCase):
    def test_mandoc_lint_is_silent(self):
        run = subprocess.run(["mandoc", "-T", "lint", "-W", "all", PAGE], capture_output=True, text=True)
        self.assertEqual(run.stdout + run.stderr, "")
        self.assertEqual(run.returncode, 0)

    @unittest.skipUnless(shutil.which("groff"), "groff is not installed")
    def test_groff_gives_no_warning(self):
        run = subprocess.run(["groff", "-ww", "-man", "-z", PAGE], capture_output=True, text=True)
        self.assertEqual(run.stdout + run.stderr, "")
        self.assertEqual(run.returncode, 0)

    def test_every_command_of_the_usage_text_has_an_item(self):
        commands = re.findall(r"^ ([a-z]) {9}\S", usage_text(), re.M)
        self.assertEqual(len(commands), 8)
        source = page_source()
        for letter in commands:
            with self.subTest(command=letter):
                self.assertTrue(re.search(rf"\n\.TP\n\.B {letter}\n", source),
                                f"no .TP item for the command {letter}")

    def test_every_switch_of_the_usage_text_has_an_item(self):
        switches = re.findall(r"^ -([a-z]+)", usage_text(), re.M)
        self.assertEqual(switches, ["ap", "m", "o", "r", "y"])
        source = page_source()
        for switch in switches:
            with self.subTest(switch=switch):
                self.assertTrue(re.search(rf"\n\.TP\n\.BI? \\-{switch}\b", source),
                                f"no .TP item for the switch -{switch}")

    def test_every_switch_of_the_help_text_has_an_item(self):
        run = subprocess.run([PROGRAM, "--help"], capture_output=True)
        self.assertEqual(run.returncode, 0)
        switches = re.findall(r"^ -([a-z]+)", run.stdout.decode("utf-8"), re.M)
        self.assertEqual(switches, ["ap", "m", "o", "r", "y", "s", "v", "w"])
        source = page_source()
        for switch in switches:
            with self.subTest(switch=switch):
                self.assertTrue(re.search(rf"\n\.TP\n\.BI? \\-{switch}\b", source),
                                f"no .TP item for the switch -{switch}")

    def test_statuses_of_s_are_in_the_table(self):
        exit_status = rendered_page().split("EXIT STATUS", 1)[1]
        for code in (10, 11, 12):
            with self.subTest(code=code):
                self.assertRegex(exit_status, rf" {code} [A-Z]")

    def test_every_exit_status_comes_with_its_exact_message(self):
        page = rendered_page()
        self.assertIn("EXIT STATUS", page)
        exit_status = page.split("EXIT STATUS", 1)[1]
        messages = exit_messages()
        self.assertEqual(sorted(messages), list(range(1, 11)))
        for code, message in messages.items():
            with self.subTest(code=code):
                if code == 10:  # printed after a damaged archive; the status stays 0
                    self.assertTrue(message in page, f"the page lacks: {message}")
                else:
                    self.assertTrue(f" {code} {message} " in exit_status,
                                    f"EXIT STATUS lacks: {code} {message}")


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1] + sys.argv[4:], verbosity=2)
