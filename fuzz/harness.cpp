/*
 * Keeps one scratch directory per process and runs each program run inside it, with standard
 * output sent to an unlinked file opened for appending. Each run empties that file, reads the
 * kernel's count of bytes written, runs the body through run_to_end, then reads the file back as
 * the console output. Whatever the count grew by beyond the console output is taken as bytes
 * written to files. enter_scratch_directory must come first, since run relies on standard output
 * already being the capture file.
 */
#include "harness.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "cli/command_line.h"
#include "cli/dispatch.h"
#include "core/run_end.h"
#include "core/program_state.h"
#include "platform/platform.h"

namespace harness {

namespace {

// Stays empty until enter_scratch_directory sets it, so the exit handler removes nothing before
// then.
std::filesystem::path root;
std::string console;
// For example, a run whose write calls total 500 bytes and whose capture holds 120 gets 380.
std::uint64_t file_bytes = 0;

void remove_scratch_directory() {
    std::error_code ignored;
    if (!root.empty()) std::filesystem::remove_all(root, ignored);
}

// The bytes that this process has handed to write calls so far, from the
// kernel's accounting of its I/O.
std::uint64_t bytes_written_so_far() {
    // The wchar line counts bytes passed to write calls, console writes included, which is why
    // end_capture subtracts the capture's size.
    std::FILE* io = std::fopen("/proc/self/io", "r");
    if (io == nullptr) fail("cannot read the process's I/O accounting");
    unsigned long long written = 0;
    char line[128];
    bool found = false;
    while (!found && std::fgets(line, sizeof line, io) != nullptr)
        found = std::sscanf(line, "wchar: %llu", &written) == 1;
    std::fclose(io);
    if (!found) fail("no wchar in the process's I/O accounting");
    return written;
}

void start_capture() {
    std::fflush(stdout);
    // Flushing first keeps earlier buffered output out of this run; with O_APPEND set, writes
    // after truncation start again at offset 0.
    if (::ftruncate(STDOUT_FILENO, 0) != 0) fail("cannot empty the console capture");
}

// Takes in what the run printed, flushed; `written` is all that its write
// calls wrote.
void end_capture(std::uint64_t written) {
    console.clear();
    char chunk[65536];
    for (off_t at = 0;;) {
        // pread reads at an explicit offset, leaving the file position alone; appending writes
        // ignore that position anyway.
        const ssize_t count = ::pread(STDOUT_FILENO, chunk, sizeof chunk, at);
        if (count < 0) fail("cannot read the console capture");
        if (count == 0) break;
        console.append(chunk, static_cast<std::size_t>(count));
        at += count;
    }
    // Without this check the unsigned subtraction below would wrap around.
    if (written < console.size()) fail("the console output exceeds what the run wrote");
    file_bytes = written - console.size();
}

}  // namespace

void fail(const char* what, const std::string& detail) {
    std::fprintf(stderr, "harness: %s%s%s\n", what, detail.empty() ? "" : ": ", detail.c_str());
    std::abort();
}

void enter_scratch_directory(const char* target_name) {
    std::error_code error;
    std::filesystem::path base = "/dev/shm";
    if (!std::filesystem::is_directory(base, error) || ::access(base.c_str(), W_OK) != 0)
        base = std::filesystem::temp_directory_path();
    // The process id keeps parallel fuzzing processes apart; any leftover under the same name is
    // removed next.
    root = base / ("ondrell-fuzz-" + std::string(target_name) + "-" + std::to_string(::getpid()));
    std::filesystem::remove_all(root, error);
    std::filesystem::create_directories(root / "work");
    std::filesystem::current_path(root / "work");
    std::atexit(remove_scratch_directory);

    // Appending, so that each run writes from the start of the emptied file.
    std::fflush(stdout);
    // The capture lives in base, outside root, so it never appears in scratch listings, and
    // unlinking it means it disappears with the process.
    std::string capture_name = (base / "ondrell-console-XXXXXX").string();
    const int capture = ::mkstemp(capture_name.data());
    if (capture < 0 || ::unlink(capture_name.c_str()) != 0 || ::fcntl(capture, F_SETFL, O_APPEND) != 0 ||
        ::dup2(capture, STDOUT_FILENO) < 0)
        fail("cannot capture standard output");
    ::close(capture);
}

const std::filesystem::path& scratch_root() { return root; }

const std::string& console_output() { return console; }

std::uint64_t file_bytes_written() { return file_bytes; }

int run(void (*body)(void* context), void* context) {
    start_capture();
    const std::uint64_t written_before = bytes_written_so_far();
    const int status = run_to_end([&] { body(context); });
    // Flushing before reading the count puts the run's buffered console bytes both in the capture
    // and in the count.
    std::fflush(stdout);
    end_capture(bytes_written_so_far() - written_before);
    return status;
}

namespace {

struct CommandLine {
    std::vector<char*> argv;
};

void run_main(void* context) {
    auto& command_line = *static_cast<CommandLine*>(context);
    const int argc = static_cast<int>(command_line.argv.size()) - 1;
    parse_command_line(argc, command_line.argv.data());
    dispatch_command(command_line.argv[1]);
}

}  // namespace

int run_command_line(const std::vector<std::string>& arguments) {
    std::vector<std::string> texts;
    texts.reserve(arguments.size() + 1);
    texts.emplace_back("ondrell");
    texts.insert(texts.end(), arguments.begin(), arguments.end());
    CommandLine command_line;
    // These pointers stay valid because texts is not changed after this point and outlives the
    // run.
    for (std::string& text : texts) command_line.argv.push_back(text.data());
    command_line.argv.push_back(nullptr);
    return run(run_main, &command_line);
}

void write_file(const std::filesystem::path& path, const std::uint8_t* data, std::size_t size) {
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr) fail("cannot create", path.string());
    // A size of zero skips fwrite but still leaves an empty file.
    if (size > 0 && std::fwrite(data, 1, size, file) != size) fail("cannot write", path.string());
    if (std::fclose(file) != 0) fail("cannot write", path.string());
}

std::vector<std::uint8_t> read_file(const std::filesystem::path& path) {
    std::vector<std::uint8_t> bytes;
    std::FILE* file = std::fopen(path.c_str(), "rb");
    // A file that cannot be opened gives an empty vector, the same result as an empty file.
    if (file == nullptr) return bytes;
    std::uint8_t chunk[65536];
    for (std::size_t count; (count = std::fread(chunk, 1, sizeof chunk, file)) > 0;)
        bytes.insert(bytes.end(), chunk, chunk + count);
    std::fclose(file);
    return bytes;
}

}  // namespace harness
