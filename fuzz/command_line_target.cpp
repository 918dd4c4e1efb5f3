// Fuzz target: arbitrary arguments and list-file bytes through the front end,
// up to the dispatch of the command.
//
// Input: two bytes (little-endian) giving the length of the list file, that
// many bytes written to "l.lst", then the arguments after the program's
// name, separated by zero bytes, as the system hands them over (UTF-8, '/').
// The scratch directory also holds an archive game.pak, the files a.txt and
// d/b.txt and a second list file two.lst.
//
// The reading commands "l" and "t" run on when the archive argument names
// something in the scratch directory, so that arbitrary masks meet a real
// archive. The other known commands stop after the command line is read
// (they would write files); an unknown one goes to the dispatch, which
// refuses it.

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <cstring>
#include <string>
#include <vector>

#include "cli/command_line.h"
#include "cli/dispatch.h"
#include "core/exit_codes.h"
#include "core/program_state.h"
#include "harness.h"
#include "pak/format.h"
#include "platform/platform.h"
#include "platform/posix/code_page_tables.h"

namespace {

struct Arguments {
    std::vector<std::string> texts;
    std::vector<char*> argv;
};

void check(bool holds, const char* what) {
    if (!holds) harness::fail("state after the command line", what);
}

template <std::size_t N>
std::size_t text_length(const std::array<char, N>& text) {
    const void* end = std::memchr(text.data(), 0, N);
    check(end != nullptr, "a text without its terminator");
    return static_cast<std::size_t>(static_cast<const char*>(end) - text.data());
}

void check_state() {
    check(state.mask_count >= 0 && state.mask_count <= table_slots, "mask count");
    for (std::int32_t index = 0; index < state.mask_count; ++index)
        check(state.mask_list[static_cast<std::size_t>(index)] != nullptr, "empty mask slot");
    text_length(state.archive_arg);
    const std::size_t cur_dir_len = text_length(state.cur_dir);
    check(cur_dir_len == static_cast<std::size_t>(state.cur_dir_len) && state.cur_dir[cur_dir_len - 1] == '\\',
          "current directory");
    const std::size_t extract_len = text_length(state.extract_dir);
    check(extract_len == 0 || state.extract_dir[extract_len - 1] == '\\', "destination");
    const std::size_t inner_len = text_length(state.options.inner_path);
    check(inner_len == static_cast<std::size_t>(state.options.inner_path_len) &&
              (inner_len == 0 || state.options.inner_path[inner_len - 1] == '\\'),
          "inner path");
    check(state.options.level >= 0 && state.options.level <= 9, "level");
}

bool is_known_command(char letter) {
    if (letter >= 'a' && letter <= 'z') letter = static_cast<char>(letter - 'a' + 'A');
    return letter != '\0' && std::strchr("AUMDLTXE", letter) != nullptr;
}

bool reads_inside_scratch_directory(char letter) {
    if (letter >= 'a' && letter <= 'z') letter = static_cast<char>(letter - 'a' + 'A');
    if (letter != 'L' && letter != 'T') return false;
    const char* archive = state.archive_arg.data();
    return std::strchr(archive, '\\') == nullptr && std::strchr(archive, ':') == nullptr;
}

void run_front_end(void* context) {
    auto& arguments = *static_cast<Arguments*>(context);
    const int argc = static_cast<int>(arguments.argv.size()) - 1;
    parse_command_line(argc, arguments.argv.data());
    check_state();
    const char letter = arguments.argv[1][0];
    if (!is_known_command(letter) || reads_inside_scratch_directory(letter)) dispatch_command(arguments.argv[1]);
}

std::string field(std::uint32_t value) {
    std::uint8_t bytes[4];
    write_le32(bytes, value);
    return std::string(reinterpret_cast<const char*>(bytes), 4);
}

void write_text(const char* name, const std::string& text) {
    harness::write_file(name, reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    harness::enter_scratch_directory("command_line");
    std::filesystem::create_directory("d");
    write_text("a.txt", "a\n");
    write_text("d/b.txt", "b\n");
    write_text("two.lst", "a.txt\r\nd\\b.txt\r\n");
    // game.pak: "a.txt" and "d\b.txt", both stored.
    const std::vector<std::pair<std::string, std::string>> entries = {{"a.txt", "a\n"}, {"d\\b.txt", "b\n"}};
    std::string directory, blocks;
    std::size_t offset = header_bytes;
    for (const auto& [name, data] : entries) offset += entry_fixed_bytes + name.size();
    for (const auto& [name, data] : entries) {
        directory += field(static_cast<std::uint32_t>(name.size())) + name +
                     field(static_cast<std::uint32_t>(data.size())) + field(static_cast<std::uint32_t>(offset));
        blocks += field(block_stored) + data;
        offset += 4 + data.size();
    }
    const std::string archive =
        "PAK " + field(0) + field(static_cast<std::uint32_t>(entries.size())) + directory + blocks;
    write_text("game.pak", archive);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::size_t list_length = 0;
    if (size >= 2) list_length = std::min<std::size_t>(size - 2, data[0] | std::size_t{data[1]} << 8);
    const std::size_t list_start = size >= 2 ? 2 : size;
    harness::write_file("l.lst", data + list_start, list_length);

    Arguments arguments;
    arguments.texts.emplace_back("ondrell");
    const char* rest = reinterpret_cast<const char*>(data) + list_start + list_length;
    const char* end = reinterpret_cast<const char*>(data) + size;
    while (rest < end) {
        const char* zero = static_cast<const char*>(std::memchr(rest, 0, static_cast<std::size_t>(end - rest)));
        const char* stop = zero != nullptr ? zero : end;
        // What the platform layer makes of an argument: ANSI with '\'.
        std::string argument =
            platform::posix::ansi_from_utf8(std::string_view(rest, static_cast<std::size_t>(stop - rest)));
        platform::normalize_separators(argument.data());
        arguments.texts.push_back(std::move(argument));
        rest = stop + 1;
    }
    for (std::string& text : arguments.texts) arguments.argv.push_back(text.data());
    arguments.argv.push_back(nullptr);
    harness::run(run_front_end, &arguments);
    return 0;
}
