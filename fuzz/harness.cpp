#include "harness.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "cli/command_line.h"
#include "cli/dispatch.h"
#include "core/exit_codes.h"
#include "core/program_state.h"
#include "platform/platform.h"

namespace harness {

namespace {

std::filesystem::path root;

void remove_scratch_directory() {
    std::error_code ignored;
    if (!root.empty()) std::filesystem::remove_all(root, ignored);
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
    root = base / ("ondrell-fuzz-" + std::string(target_name) + "-" + std::to_string(::getpid()));
    std::filesystem::remove_all(root, error);
    std::filesystem::create_directories(root / "work");
    std::filesystem::current_path(root / "work");
    std::atexit(remove_scratch_directory);

    std::fflush(stdout);
    const int null_device = ::open("/dev/null", O_WRONLY);
    if (null_device < 0 || ::dup2(null_device, STDOUT_FILENO) < 0) fail("cannot silence standard output");
    ::close(null_device);
}

const std::filesystem::path& scratch_root() { return root; }

int run(void (*body)(void* context), void* context) {
    return run_to_end([&] { body(context); });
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
