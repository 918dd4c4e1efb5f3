"""Injected faults: every file operation of a representative "a", "u", "d",
"m" and "x" run (one "x" over links and files in its destination) fails in
turn, once alone and once together with every later operation of its kind,
and the outcome is checked against the promises:

- the exit status is the documented one for the failure, with its message;
  a failure that concerns one file (a source that cannot be opened, a file
  that cannot be created, a source that cannot be removed) lets the run go
  on to status 0;
- the archive's name holds the old archive byte for byte, or the complete
  new one, never anything else; after a failed run it is the old one;
- the run leaves no temporary file of its own, unless it failed while
  making or taking it (a file nobody holds, which the next update replaces);
- no source of a move is gone unless the new archive holds it;
- an extraction writes nothing outside its destination and never through a
  link, every file it leaves is whole, and a failed file leaves its old
  content or none (a file whose close failed after it took its name
  excepted), and no temporary file of its own unless removing it failed.

Needs a program built with -DONDRELL_FAULT_INJECTION=ON."""

import os
import shutil
import unittest

from scenarios import (ARCHIVE, SCENARIOS, TEMP, Scenario, ScenarioTest, Scratch, check_archive_name,
                       check_extraction, check_move_sources, message_for, old_archive_entries, run_scenario, text)

ONE_FILE_MESSAGES = {
    "source": "\n<- Couldn't open this file!\n",
    "output": "\n<- Couldn't create this file!\n",
}


def role(scenario, path):
    if path == ARCHIVE:
        return "archive"
    if path == TEMP:
        return "temp"
    if scenario.destination and path.rstrip("/") == scenario.destination:
        return "destination"  # opened first; when that fails, made and opened again
    if scenario.destination and path.startswith(scenario.destination):
        return "output"
    if path in scenario.files:
        return "source"
    return "other"


def allowed_statuses(scenario, operation):
    """The statuses that a failure of `operation` may end the run with; an
    empty set when the run goes on (the failure concerns one file only or is
    harmless)."""
    kind, what = operation.kind, role(scenario, operation.path)
    if kind in ("read",):
        return {7}
    if kind == "truncate" and what == "output":
        return set()  # an existing file that cannot be emptied is kept whole and not written
    if kind in ("write", "flush", "truncate"):
        return {8}
    if kind == "rename":
        return {9} if scenario.writes_archive else set()  # an output that cannot take its name is refused
    if kind == "link":
        return set()  # a new output that cannot take its name is refused
    if kind == "stat" and operation.at_hand_over:
        # What the temporary archive's name leads to cannot be told: it does
        # not take the archive's place (an archive removed when no entry is
        # left needs no hand-over).
        return {0, 9}
    if kind in ("lock", "stat") and scenario.writes_archive:
        return {6}  # taking the temporary file: locking it, checking what the name holds
    if kind == "stat":
        return set()  # an extraction that cannot tell a file from the archive it reads does not write it
    if kind == "chmod":
        # The new archive cannot get the old one's permissions; an output that
        # cannot get its own is refused.
        return {9} if scenario.writes_archive else set()
    if kind == "remove":
        # An archive that could not be removed when no entry is left; a move's
        # source or a temporary archive that could not be removed is reported
        # or harmless.
        if what == "temp":
            return {0, 6}  # a left temporary file that cannot be replaced, or the run's own at its end
        return {9} if what == "archive" else set()
    if kind == "close":
        return {8} if what in ("temp", "output") else set()
    if kind == "open":
        if scenario.writes_archive and what == "archive":
            return {7}  # an archive that exists but cannot be read is not replaced
        if what == "temp":
            return {6, 7}  # created for writing (6), read back to move blocks (7)
        return set()
    return set()  # mkdir: the open of the file fails later


class FaultInjectionTest(ScenarioTest):
    def walk(self, scenario):
        scratch, clean, clean_archive = self.clean_run(scenario)
        self.assertTrue(clean.operations)

        runs = injected = 0
        for operation in clean.operations:
            for mode in ("once", "from"):
                with self.subTest(scenario=scenario.name, operation=f"{operation.kind} {operation.number}",
                                  path=operation.path, mode=mode):
                    directory = scratch.fresh()
                    env = {"ONDRELL_FAIL_OP": operation.kind, "ONDRELL_FAIL_AT": str(operation.number),
                           "ONDRELL_FAIL_MODE": mode, "ONDRELL_FAULT_TRACE": "1"}
                    run = run_scenario(scenario, directory, env)
                    self.assertTrue(run.faults, "the operation was not reached again")
                    injected += len(run.faults)
                    runs += 1
                    self.check(scenario, run, directory, clean_archive)
                    scratch.discard(directory)
        print(f"\n{scenario.name}: {len(clean.operations)} operations, {runs} runs, "
              f"{injected} failures injected", flush=True)

    def check(self, scenario, run, directory, clean_archive):
        fatal = set()
        for fault in run.faults:
            fatal |= allowed_statuses(scenario, fault)
        if fatal:
            self.assertIn(run.status, fatal, run.out)
            if run.status != 0:
                self.assertTrue(run.out.endswith(message_for(run.status)), run.out)
        else:
            self.assertEqual(run.status, 0, run.out)
            for fault in run.faults:
                message = ONE_FILE_MESSAGES.get(role(scenario, fault.path))
                if fault.after_rename and scenario.writes_archive:
                    message = "Couldn't!\n"  # a move's source that could not be checked or removed
                if fault.kind in ("open", "remove") and message is not None:
                    self.assertIn(message, run.out)

        if scenario.writes_archive:
            unopened = any(f.kind == "open" and role(scenario, f.path) == "source" and not f.after_rename
                           for f in run.faults)
            archive = check_archive_name(self, scenario, directory, clean_archive, unopened and run.status == 0)
            if run.status != 0:
                self.assertEqual(archive, scenario.old_archive, "a failed update changed the archive")
            elif not unopened:
                self.assertEqual(archive, clean_archive, "the update reported success but did not take place")
            # A left temporary file is removed only once it is known not to
            # be the archive: when the archive's status cannot be read, it
            # stays for the next update.
            taking_failed = any(f.path == TEMP and f.kind in ("open", "lock", "stat", "remove") for f in run.faults) \
                or (run.status == 6 and any(f.kind == "stat" for f in run.faults))
            if not taking_failed:
                self.assertFalse((directory / TEMP).exists(), "the temporary archive was left behind")
            if scenario.sources:
                check_move_sources(self, scenario, directory, archive)
        else:
            # A close that fails after the rename leaves the file at its name
            # as far as it was written; a temporary file stays only when
            # removing it failed.
            partial = run.status == 8 and any(f.kind == "close" for f in run.faults)
            unremoved = any(f.kind == "remove" for f in run.faults)
            check_extraction(self, scenario, directory, run.status, partial, unremoved)

    def test_add(self):
        self.walk(SCENARIOS[0])

    def test_update(self):
        self.walk(SCENARIOS[1])

    def test_delete(self):
        self.walk(SCENARIOS[2])

    def test_move(self):
        self.walk(SCENARIOS[3])

    def test_extract(self):
        self.walk(SCENARIOS[4])

    def test_delete_every_entry(self):
        self.walk(SCENARIOS[5])

    def test_add_over_a_left_temporary_file(self):
        self.walk(SCENARIOS[6])

    def test_extract_over_links_and_files(self):
        self.walk(SCENARIOS[7])

    def test_extract_without_unnamed_files(self):
        self.walk(SCENARIOS[8])

    def test_move_in_pieces(self):
        self.walk(SCENARIOS[9])

    def test_extract_streamed(self):
        self.walk(SCENARIOS[10])


def spilled_paths_scenario():
    """A move of 6,000 files whose paths take over a megabyte: they wait in
    a scratch file while the files are packed."""
    names = [f"many/d{index % 16:02d}/{'n' * 150}{index:05d}.txt" for index in range(6000)]
    return Scenario("move with its paths in a scratch file", ["m", "-y", "-r", "-m1", ARCHIVE, "many"],
                    {name: text(index % 300, name[-9:]) for index, name in enumerate(names)},
                    old_entries=old_archive_entries(), sources={name: name.replace("/", "\\") for name in names})


class ScratchFileTest(ScenarioTest):
    """The scratch file of the selected paths fails: where it cannot be made
    or written the paths stay in memory and the move is the same (without
    unnamed files it takes a name of its own, unlinked at once); where a
    path cannot be read back the move ends as a read error, with the old
    archive and every source in place and no temporary archive left. On one
    processor, so that the reads come in the same order in every run."""

    def test_failures_of_the_scratch_file(self):
        if shutil.which("taskset") is None:
            self.skipTest("taskset is missing")
        one = ["taskset", "-c", str(min(os.sched_getaffinity(0)))]
        scenario = spilled_paths_scenario()
        scratch, clean, clean_archive = self.clean_run(scenario, one)
        made = [o for o in clean.operations if o.kind == "open" and o.path == ""]
        written = [o for o in clean.operations if o.kind == "write" and o.path.startswith("#")]
        read = [o for o in clean.operations if o.kind == "read" and o.path.startswith("#")]
        self.assertEqual((len(made), len(written)), (1, 1))
        self.assertGreater(len(read), 2)
        cases = [(made[0], {}, 0), (written[0], {}, 0), (None, {"ONDRELL_NO_UNNAMED_FILES": "1"}, 0)] + \
            [(operation, {}, 7) for operation in (read[0], read[len(read) // 2], read[-1])]
        for operation, env, status in cases:
            name = f"{operation.kind} {operation.number}" if operation else "no unnamed files"
            with self.subTest(operation=name):
                directory = scratch.fresh()
                # Without unnamed files the scratch file takes a name, unlinked
                # at once; a user's file under the first name stays as it was.
                users = directory / "Ondrell-paths-0.tmp"
                if operation:
                    env = {"ONDRELL_FAIL_OP": operation.kind, "ONDRELL_FAIL_AT": str(operation.number)}
                else:
                    users.write_bytes(b"a user's file")
                run = run_scenario(scenario, directory, {**env, "ONDRELL_FAULT_TRACE": "1"}, one)
                self.assertEqual(run.status, status, run.out[-300:])
                if operation:
                    self.assertEqual([(f.kind, f.number) for f in run.faults], [(operation.kind, operation.number)])
                else:
                    self.assertEqual(users.read_bytes(), b"a user's file")
                    made = [(o.kind, o.path) for o in run.operations if "Ondrell-paths" in o.path]
                    self.assertIn(("open", "Ondrell-paths-1.tmp"), made)
                    self.assertIn(("remove", "Ondrell-paths-1.tmp"), made)
                    self.assertFalse((directory / "Ondrell-paths-1.tmp").exists())
                    users.unlink()
                archive = (directory / ARCHIVE).read_bytes()
                self.assertEqual(archive, clean_archive if status == 0 else scenario.old_archive)
                if status != 0:
                    self.assertTrue(run.out.endswith(message_for(status)), run.out[-300:])
                self.assertFalse((directory / TEMP).exists())
                check_move_sources(self, scenario, directory, archive)
                scratch.discard(directory)


class DirectoryCreationTest(ScenarioTest):
    """An extraction makes each directory once in a run, and none that is
    there already, however many entries it holds."""

    def test_each_directory_is_made_once(self):
        scenario = SCENARIOS[4]  # four entries, two of them below dir
        scratch = Scratch(scenario)
        self.addCleanup(scratch.close)
        directory = scratch.fresh()
        for number, expected in enumerate([["out", "out/dir", "out/dir/deeper"], []]):
            with self.subTest(run=number + 1):
                run = run_scenario(scenario, directory, {"ONDRELL_FAULT_TRACE": "1"})
                self.assertEqual(run.status, 0, run.out)
                made = [operation.path for operation in run.operations if operation.kind == "mkdir"]
                self.assertEqual(made, expected)


if __name__ == "__main__":
    unittest.main()
