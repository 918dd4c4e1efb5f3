"""Crashes: an update killed with SIGKILL just before each of its file
operations in turn, from the first to the last. After every kill the
archive's name must hold a complete archive, the old one byte for byte or
the new one, that the test command passes (or none, when the new archive
is none because no entry is left); a move's sources must still be there
unless that archive holds them. An extraction killed the same way leaves
each file old or absent or whole, and at most its temporary file, which
the next extraction removes. After an update's kill, two updates start at
once in that directory, one of the same archive and one of another: the
temporary file the killed run left must block neither, and neither may lose
the other's work or what the killed run left.

Needs a program built with -DONDRELL_FAULT_INJECTION=ON."""

import signal
import unittest

from scenarios import (ARCHIVE, SCENARIOS, TEMP, ScenarioTest, check_archive_name, check_extraction,
                       check_move_sources, parse, run_program, run_scenario, start_program)

AFTER = {"after-1.txt": b"added by the first update after the kill",
         "after-2.txt": b"added by the second update after the kill"}


class CrashTest(ScenarioTest):
    def killed_runs(self, scenario, scratch, clean):
        """Runs the scenario in a fresh directory killed just before each of
        its file operations in turn and yields (point, directory, run) for
        every run that was killed, discarding the directory afterwards. Ends
        at the first run that is not killed, which must complete after as
        many operations as the clean run."""
        point = 0
        while True:
            point += 1
            directory = scratch.fresh()
            run = run_scenario(scenario, directory, {"ONDRELL_KILL_AT": str(point)})
            if run.status != -signal.SIGKILL:
                self.assertEqual(run.status, 0, run.out)
                self.assertEqual(point, len(clean.operations) + 1, "the run took another course")
                scratch.discard(directory)
                return
            yield point, directory, run
            scratch.discard(directory)

    def kill_at_every_operation(self, scenario):
        scratch, clean, clean_archive = self.clean_run(scenario)

        killed = old_kept = new_found = 0
        for point, directory, run in self.killed_runs(scenario, scratch, clean):
            with self.subTest(scenario=scenario.name, killed_before=point):
                killed += 1
                archive = check_archive_name(self, scenario, directory, clean_archive, False)
                if archive == scenario.old_archive:
                    old_kept += 1
                else:
                    new_found += 1
                if archive is not None:
                    tested = run_program(["t", ARCHIVE], directory, {})
                    self.assertEqual(tested.status, 0, tested.out)
                    self.assertNotIn("CRC error", tested.out)
                if scenario.sources:
                    check_move_sources(self, scenario, directory, archive)
                self.update_twice_at_once(directory, archive)
        print(f"\n{scenario.name}: killed at {killed} points; old archive found {old_kept} times, "
              f"new archive {new_found} times", flush=True)

    def update_twice_at_once(self, directory, archive):
        for name, content in AFTER.items():
            (directory / name).write_bytes(content)
        runs = [start_program(["a", ARCHIVE, "after-1.txt"], directory),
                start_program(["a", "other.pak", "after-2.txt"], directory)]
        for run in runs:
            out, _ = run.communicate(timeout=120)
            self.assertEqual(run.returncode, 0, out.decode("utf-8", "replace"))
        before = [(e.name, e.data) for e in parse(archive)] if archive is not None else []
        before = [(name, data) for name, data in before if name != b"after-1.txt"]
        after = [(e.name, e.data) for e in parse((directory / ARCHIVE).read_bytes())]
        self.assertEqual(after, [(b"after-1.txt", AFTER["after-1.txt"])] + before)
        other = [(e.name, e.data) for e in parse((directory / "other.pak").read_bytes())]
        self.assertEqual(other, [(b"after-2.txt", AFTER["after-2.txt"])])
        self.assertFalse((directory / TEMP).exists(), "a temporary file was left behind")

    def kill_extraction_at_every_operation(self, scenario):
        """Each kill leaves every file of the destination as it was, or whole
        with the entry's data, or not there yet, and at most one temporary
        file (with its mark) that the next run removes; that run completes
        the extraction."""
        scratch, clean, _ = self.clean_run(scenario)
        rerun = [scenario.args[0], "-o", "-y"] + [a for a in scenario.args[1:] if a not in ("-o", "-y")]
        killed = temps_left = 0
        for point, directory, run in self.killed_runs(scenario, scratch, clean):
            with self.subTest(scenario=scenario.name, killed_before=point):
                killed += 1
                temps = check_extraction(self, scenario, directory, run.status, False, True)
                self.assertLessEqual(len(temps), 1)
                temps_left += len(temps)
                again = run_program(rerun, directory, scenario.env)
                self.assertEqual(again.status, 0, again.out)
                check_extraction(self, scenario, directory, again.status, False)
                for entry in scenario.old_entries:
                    relative = entry.name.decode().replace("\\", "/")
                    if relative.split("/")[0] in ("data",):
                        continue  # below a link: refused
                    path = directory / scenario.destination / relative
                    self.assertEqual(path.read_bytes(), entry.data, relative)
        print(f"\n{scenario.name}: killed at {killed} points; every file old or none or whole each time; "
              f"a temporary file left {temps_left} times, removed by the next run each time", flush=True)

    def test_extract(self):
        self.kill_extraction_at_every_operation(SCENARIOS[4])

    def test_extract_over_links_and_files(self):
        self.kill_extraction_at_every_operation(SCENARIOS[7])

    def test_extract_without_unnamed_files(self):
        self.kill_extraction_at_every_operation(SCENARIOS[8])

    def test_extract_streamed(self):
        self.kill_extraction_at_every_operation(SCENARIOS[10])

    def test_add(self):
        self.kill_at_every_operation(SCENARIOS[0])

    def test_update(self):
        self.kill_at_every_operation(SCENARIOS[1])

    def test_delete(self):
        self.kill_at_every_operation(SCENARIOS[2])

    def test_move(self):
        self.kill_at_every_operation(SCENARIOS[3])

    def test_delete_every_entry(self):
        self.kill_at_every_operation(SCENARIOS[5])

    def test_add_over_a_left_temporary_file(self):
        self.kill_at_every_operation(SCENARIOS[6])

    def test_move_in_pieces(self):
        self.kill_at_every_operation(SCENARIOS[9])


if __name__ == "__main__":
    unittest.main()
