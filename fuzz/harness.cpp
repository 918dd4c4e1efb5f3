#include "harness.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <new>

#include "cli/command_line.h"
#include "cli/dispatch.h"
#include "cli/exit_codes.h"
#include "cli/program_state.h"
#include "platform/platform.h"
#ifdef ONDRELL_EXIT_THROWS
#include "platform/posix/process_exit.h"
#endif

namespace harness {

namespace {

std::filesystem::path root;
pid_t root_owner = 0;

// Only the process that made it removes it, not a forked run that ends.
void remove_scratch_directory() {
    std::error_code ignored;
    if (!root.empty() && ::getpid() == root_owner) std::filesystem::remove_all(root, ignored);
}

#ifdef ONDRELL_EXIT_THROWS
// What the end of the process would have released: the files and the search
// that a fatal stop leaves open, then the whole state record, rebuilt in
// place (it is several megabytes, too large for a temporary on the stack).
void reset_state() {
    if (state.archive_file != nullptr) platform::file_close(state.archive_file);
    if (state.temp_file != nullptr) platform::file_close(state.temp_file);
    if (state.output_file != nullptr) platform::file_close(state.output_file);
    if (state.archive_search != nullptr) platform::find_close(state.archive_search);
    state.~ProgramState();
    new (&state) ProgramState{};
}
#endif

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
    root = base / ("ondrell-fuzz-" + std::string(target_name) + "-" + std::to_string(::getpid()));
    std::filesystem::remove_all(root, error);
    std::filesystem::create_directories(root / "work");
    std::filesystem::current_path(root / "work");
    root_owner = ::getpid();
    std::atexit(remove_scratch_directory);

    std::fflush(stdout);
    const int null_device = ::open("/dev/null", O_WRONLY);
    if (null_device < 0 || ::dup2(null_device, STDOUT_FILENO) < 0) fail("cannot silence standard output");
    ::close(null_device);
}

const std::filesystem::path& scratch_root() { return root; }

#ifdef ONDRELL_EXIT_THROWS

int run(void (*body)(void* context), void* context) {
    int status = -1;
    try {
        body(context);
        fail("a run returned without ending the process");
    } catch (const platform::ProcessExit& exit) {
        status = exit.code;
    }
    reset_state();
    return status;
}

#else

int run(void (*body)(void* context), void* context) {
    int error_pipe[2];
    if (::pipe(error_pipe) != 0) fail("pipe");
    std::fflush(stdout);
    std::fflush(stderr);
    const pid_t child = ::fork();
    if (child < 0) fail("fork");
    if (child == 0) {
        ::close(error_pipe[0]);
        ::dup2(error_pipe[1], STDERR_FILENO);
        ::close(error_pipe[1]);
        body(context);
        std::fprintf(stderr, "a run returned without ending the process\n");
        std::_Exit(125);
    }
    ::close(error_pipe[1]);
    std::string errors;
    char chunk[4096];
    for (ssize_t count; (count = ::read(error_pipe[0], chunk, sizeof chunk)) != 0;) {
        if (count > 0) errors.append(chunk, static_cast<std::size_t>(count));
    }
    ::close(error_pipe[0]);
    int wait_status = 0;
    while (::waitpid(child, &wait_status, 0) < 0) {}
    if (!errors.empty()) fail("the run wrote to standard error", errors);
    if (WIFSIGNALED(wait_status)) fail("the run died of a signal", std::to_string(WTERMSIG(wait_status)));
    return WEXITSTATUS(wait_status);
}

#endif

namespace {

struct CommandLine {
    std::vector<char*> argv;
};

void run_main(void* context) {
    auto& command_line = *static_cast<CommandLine*>(context);
    const int argc = static_cast<int>(command_line.argv.size()) - 1;
    parse_command_line(argc, command_line.argv.data());
    dispatch_command(command_line.argv[1]);
    finish_run();
}

}  // namespace

int run_command_line(const std::vector<std::string>& arguments) {
    std::vector<std::string> texts;
    texts.reserve(arguments.size() + 1);
    texts.emplace_back("ondrell");
    texts.insert(texts.end(), arguments.begin(), arguments.end());
    CommandLine command_line;
    for (std::string& text : texts) command_line.argv.push_back(text.data());
    command_line.argv.push_back(nullptr);
    return run(run_main, &command_line);
}

void write_file(const std::filesystem::path& path, const std::uint8_t* data, std::size_t size) {
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr) fail("cannot create", path.string());
    if (size > 0 && std::fwrite(data, 1, size, file) != size) fail("cannot write", path.string());
    if (std::fclose(file) != 0) fail("cannot write", path.string());
}

std::vector<std::uint8_t> read_file(const std::filesystem::path& path) {
    std::vector<std::uint8_t> bytes;
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr) return bytes;
    std::uint8_t chunk[65536];
    for (std::size_t count; (count = std::fread(chunk, 1, sizeof chunk, file)) > 0;)
        bytes.insert(bytes.end(), chunk, chunk + count);
    std::fclose(file);
    return bytes;
}

}  // namespace harness
