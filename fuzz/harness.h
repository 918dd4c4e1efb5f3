// Runs the program's command line inside a fuzz target: in a scratch
// directory, once per call. A run ends the way the program's runs end (in
// `run_to_end`, which leaves the run's state fresh), so libFuzzer and the
// replay driver run any number of inputs in one process.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace harness {

// Makes a fresh scratch directory (on a memory file system when there is
// one), enters its subdirectory "work" and sends standard output to a file
// outside it that holds the console output of the latest run. Call once,
// before the first run.
void enter_scratch_directory(const char* target_name);

// The directory above "work": nothing may ever appear in it but "work".
const std::filesystem::path& scratch_root();

// Runs `body` as one run of the program and returns the run's exit status.
int run(void (*body)(void* context), void* context);

// What the latest run wrote: its console output, and the number of bytes
// that it wrote to files (all that its write calls wrote but the console
// output).
const std::string& console_output();
std::uint64_t file_bytes_written();

// One run of the program's command line: `arguments` (internal form, without
// the program's name) are read and dispatched as main does.
int run_command_line(const std::vector<std::string>& arguments);

// Stops the harness with a message: a finding.
[[noreturn]] void fail(const char* what, const std::string& detail = "");

void write_file(const std::filesystem::path& path, const std::uint8_t* data, std::size_t size);
std::vector<std::uint8_t> read_file(const std::filesystem::path& path);

}  // namespace harness
