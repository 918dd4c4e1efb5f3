"""Crashes: an update killed with SIGKILL just before each of its file
operations in turn, from the first to the last. After every kill the
archive's name must hold a complete archive, the old one byte for byte or
the new one, that the test command passes (or none, when the new archive
is none because no entry is left); a move's sources must still be there
unless that archive holds them.

Needs a program built with -DONDRELL_FAULT_INJECTION=ON."""

import signal
import unittest

from scenarios import (ARCHIVE, SCENARIOS, Scratch, check_archive_name, check_move_sources,
                       fault_program_available, run_program, run_scenario)


class CrashTest(unittest.TestCase):
    maxDiff = None

    @classmethod
    def setUpClass(cls):
        if not fault_program_available():
            raise unittest.SkipTest("the program was built without -DONDRELL_FAULT_INJECTION=ON")

    def kill_at_every_operation(self, scenario):
        scratch = Scratch(scenario)
        self.addCleanup(scratch.close)
        directory = scratch.fresh()
        clean = run_scenario(scenario, directory, {"ONDRELL_FAULT_TRACE": "1"})
        self.assertEqual(clean.status, 0, clean.out)
        clean_archive = (directory / ARCHIVE).read_bytes() if (directory / ARCHIVE).exists() else None
        scratch.discard(directory)

        killed = old_kept = new_found = 0
        point = 0
        while True:
            point += 1
            directory = scratch.fresh()
            run = run_scenario(scenario, directory, {"ONDRELL_KILL_AT": str(point)})
            if run.status != -signal.SIGKILL:
                self.assertEqual(run.status, 0, run.out)
                self.assertEqual(point, len(clean.operations) + 1, "the run took another course")
                scratch.discard(directory)
                break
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
            scratch.discard(directory)
        print(f"\n{scenario.name}: killed at {killed} points; old archive found {old_kept} times, "
              f"new archive {new_found} times", flush=True)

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


if __name__ == "__main__":
    unittest.main()
