// Runs the program's command line inside a fuzz target: in a scratch
// directory, once per call, with the program's end coming back here.
//
// In the fuzzing build (ONDRELL_EXIT_THROWS) the end of a run throws out of
// the program and the run's state is reset, so that libFuzzer can run
// millions of inputs in one process. In any other build (the replay driver
// of the ordinary test suite) each run is a forked child process, and
// anything the child writes to standard error, such as a sanitizer's report,
// makes the harness abort.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace harness {

// Makes a fresh scratch directory (on a memory file system when there is
// one), enters its subdirectory "work" and sends standard output to
// /dev/null. Call once, before the first run.
void enter_scratch_directory(const char* target_name);

// The directory above "work": nothing may ever appear in it but "work".
const std::filesystem::path& scratch_root();

// Runs `body` as one run of the program and returns the run's exit status.
// `body` must end the run the way the program does (finish_run, fatal or
// exit_process).
int run(void (*body)(void* context), void* context);

// One run of the program's command line: `arguments` (internal form, without
// the program's name) are read and dispatched as main does.
int run_command_line(const std::vector<std::string>& arguments);

// Stops the harness with a message: a finding.
[[noreturn]] void fail(const char* what, const std::string& detail = "");

void write_file(const std::filesystem::path& path, const std::uint8_t* data, std::size_t size);
std::vector<std::uint8_t> read_file(const std::filesystem::path& path);

}  // namespace harness
