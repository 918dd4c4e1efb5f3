#include "cli/command_line.h"

#include <cstring>

#include "core/console.h"
#include "core/exit_codes.h"
#include "core/run_end.h"
#include "core/mask_table.h"
#include "core/program_state.h"
#include "core/run_problems.h"
#include "platform/owned_handles.h"
#include "platform/platform.h"

namespace {

constexpr std::size_t archive_arg_max = path_room - 1 - 4;  // room for ".pak"

[[noreturn]] void refuse(const char* explanation, ExitCode code) {
    print_text(explanation);
    fatal(code);
}

bool is_ascii_letter(char c, char lower) { return c == lower || c == lower - 'a' + 'A'; }

void read_switch(const char* text) {
    const std::size_t length = std::strlen(text);
    const char letter = length >= 2 ? text[1] : '\0';
    if (is_ascii_letter(letter, 'a')) {
        if (length <= 3 || !is_ascii_letter(text[2], 'p')) fatal(ExitCode::BadCommandOrSwitch);
        const char* path = text + 3;
        const std::size_t path_length = length - 3;
        const bool needs_backslash = path[path_length - 1] != '\\';
        if (path_length + (needs_backslash ? 1 : 0) >= path_room)
            refuse("\nThe path of the switch -ap is longer than 259 characters.", ExitCode::BadCommandOrSwitch);
        auto& inner = state.options.inner_path;
        std::memcpy(inner.data(), path, path_length);
        std::size_t inner_length = path_length;
        if (needs_backslash) inner[inner_length++] = '\\';
        inner[inner_length] = '\0';
        state.options.inner_path_len = static_cast<std::int32_t>(inner_length);
    } else if (is_ascii_letter(letter, 'm')) {
        if (length != 3 || text[2] < '0' || text[2] > '9') fatal(ExitCode::BadCommandOrSwitch);
        state.options.level = text[2] - '0';
    } else if (is_ascii_letter(letter, 'w') || is_ascii_letter(letter, 's') || is_ascii_letter(letter, 'v')) {
        if (length != 2) fatal(ExitCode::BadCommandOrSwitch);
        if (is_ascii_letter(letter, 'v')) state.options.detailed_list = true;
        if (is_ascii_letter(letter, 'w')) state.options.wildcards = true;
        if (is_ascii_letter(letter, 's')) state.options.telling_status = true;
    } else if (is_ascii_letter(letter, 'o') || is_ascii_letter(letter, 'r') || is_ascii_letter(letter, 'y')) {
        if (length != 2) fatal(ExitCode::BadCommandOrSwitch);
        if (is_ascii_letter(letter, 'o')) state.options.overwrite = true;
        if (is_ascii_letter(letter, 'r')) state.options.recurse = true;
        if (is_ascii_letter(letter, 'y')) state.options.assume_yes = true;
    } else {
        fatal(ExitCode::BadCommandOrSwitch);
    }
}

// A current directory whose path the internal form cannot hold exactly is
// named ".\" instead: its text would lead to another directory (a '?' in it
// is a wildcard or a name of its own) or to none, while the paths formed
// from ".\" lead to the directory the program runs in.
void read_current_directory() {
    bool exact = false;
    const std::size_t length = platform::current_directory(state.cur_dir.data(), path_room, exact);
    if (length == 0)
        refuse("\nCouldn't read the current directory, or its path is longer than 259 characters.",
               ExitCode::ReadError);
    if (!exact) {
        std::memcpy(state.cur_dir.data(), ".\\", 3);
        state.cur_dir_len = 2;
        return;
    }
    state.cur_dir[length] = '\\';
    state.cur_dir[length + 1] = '\0';
    state.cur_dir_len = static_cast<std::int32_t>(length + 1);
}

bool ends_in_separator(const char* text, std::size_t length) {
    return length > 0 && (text[length - 1] == '\\' || text[length - 1] == '"');
}

// The updates (a, u, m, d) write nowhere but into the archive: a file
// argument that ends in a separator names the directory without it, so that
// a slash added by tab completion cannot turn the masks into "*".
bool is_update_command(const char* command) {
    const char letter = command[0];
    return is_ascii_letter(letter, 'a') || is_ascii_letter(letter, 'u') || is_ascii_letter(letter, 'm') ||
           is_ascii_letter(letter, 'd');
}

// Takes the destination from the last argument; returns the index just past
// the file arguments.
int take_destination(int argc, char** argv, int files_begin) {
    char* last = argv[argc - 1];
    std::size_t length = std::strlen(last);
    if (!ends_in_separator(last, length)) return argc;
    if (files_begin < argc && is_update_command(argv[1])) {
        while (ends_in_separator(last, length)) last[--length] = '\0';
        return argc;
    }
    if (length >= short_path_room)
        refuse("\nThe destination directory is longer than 255 characters.", ExitCode::BadCommandOrSwitch);
    std::memcpy(state.extract_dir.data(), last, length);
    state.extract_dir[length - 1] = '\\';
    state.extract_dir[length] = '\0';
    return argc - 1;
}

// Loads one list file into the string pool and appends its lines to the masks.
void read_list_file(const char* name) {
    platform::FindRecord found;
    if (platform::OwnedSearch(platform::find_first(name, found)) == nullptr) fatal(ExitCode::ListFileError);
    if (found.is_directory) fatal(ExitCode::ListFileError);

    const platform::OwnedFile file(platform::file_open(name, platform::FileMode::Read));
    if (file == nullptr) fatal(ExitCode::ListFileError);

    char* const base = state.string_pool.free_room(found.size);
    if (base == nullptr) refuse("\nThe list files are too large for the program's buffers.", ExitCode::OutOfMemory);
    const std::size_t length = platform::file_read(file.get(), base, found.size);
    if (platform::file_error(file.get())) fatal(ExitCode::ReadError);
    base[length] = '\0';

    // Lines end in CR LF, a lone LF or a lone CR; a last line without its
    // line end is a line too.
    const std::size_t end = length;
    std::size_t position = 0;
    std::int32_t line_number = 0;
    while (position < end) {
        char* line = base + position;
        while (position < end && base[position] != '\r' && base[position] != '\n') ++position;
        const std::size_t line_end = position;
        if (position < end) {
            if (base[position] == '\r' && position + 1 < end && base[position + 1] == '\n') ++position;
            ++position;
        }
        base[line_end] = '\0';
        ++line_number;
        if (state.inexact_list_file == nullptr && !platform::exact_in_ansi(line, line_end - (line - base))) {
            state.inexact_list_file = name;
            state.inexact_list_line = line_number;
        }
        platform::oem_to_ansi(line);
        platform::normalize_separators(line);
        append_mask(line);
    }
    state.string_pool.keep(base + end);
}

// The command position asks for help or the version. "/?" arrives as "\?"
// where "/" separates directories.
bool asks_for_help(const char* command) {
    for (const char* form : {"--help", "-h", "-H", "-?", "/?", "\\?"})
        if (std::strcmp(command, form) == 0) return true;
    return false;
}

[[noreturn]] void end_after_information() {
    stop_if_console_failed();
    end_run(ExitCode::Ok);
}

}  // namespace

void parse_command_line(int argc, char** argv) {
    if (argc >= 2 && std::strcmp(argv[1], "--version") == 0) {
        print_version();
        end_after_information();
    }
    print_banner();
    if (argc >= 2 && asks_for_help(argv[1])) {
        print_help();
        end_after_information();
    }
    if (argc < 3) {
        print_usage();
        end_run(ExitCode::BadCommandOrSwitch);
    }

    for (int argument = 2; argument < argc && state.inexact_argument == nullptr; ++argument) {
        if (!platform::argument_exact(argument)) state.inexact_argument = argv[argument];
    }
    int index = 2;
    while (index < argc && argv[index][0] == '-') read_switch(argv[index++]);
    if (index >= argc) fatal(ExitCode::BadCommandOrSwitch);

    const char* archive = argv[index];
    const std::size_t archive_length = std::strlen(archive);
    if (archive_length > archive_arg_max)
        refuse("\nThe archive name is longer than 255 characters.", ExitCode::BadCommandOrSwitch);
    std::memcpy(state.archive_arg.data(), archive, archive_length + 1);
    const int files_begin = index + 1;

    read_current_directory();
    const int files_end = take_destination(argc, argv, files_begin);

    if (!state.string_pool.allocate()) fatal(ExitCode::OutOfMemory);
    if (files_begin >= files_end) {
        std::memcpy(state.string_pool.bytes.get(), "*", 2);
        append_mask(state.string_pool.bytes.get());
        return;
    }
    for (int file = files_begin; file < files_end; ++file) {
        if (argv[file][0] == '@')
            read_list_file(argv[file] + 1);
        else
            append_mask(argv[file]);
    }
    if (masks_watched()) watch_user_masks();
}
