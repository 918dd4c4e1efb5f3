#include <cstring>

#include "core/ascii_text.h"
#include "core/console.h"
#include "core/exit_codes.h"
#include "core/program_state.h"
#include "pak/reader.h"
#include "platform/platform.h"
#include "update/rebuild.h"

namespace {

constexpr char temp_file_name[] = "Ondrell.tmp";
constexpr char default_extension[] = ".pak";

[[noreturn]] void refuse_long_archive_path() {
    print_text("\nThe path of the archive is longer than 259 characters, the most a path may have.");
    fatal(ExitCode::BadCommandOrSwitch);
}

bool has_extension(const char* name) {
    const char* last_dot = std::strrchr(name, '.');
    const char* last_backslash = std::strrchr(name, '\\');
    return last_dot != nullptr && (last_backslash == nullptr || last_dot > last_backslash);
}

// Joins `directory` and `name` into `path`.
void join(std::array<char, path_room>& path, const char* directory, std::size_t directory_len, const char* name) {
    const std::size_t name_len = std::strlen(name);
    if (directory_len + name_len >= path.size()) refuse_long_archive_path();
    std::memcpy(path.data(), directory, directory_len);
    std::memcpy(path.data() + directory_len, name, name_len + 1);
}

void derive_paths() {
    char* arg = state.archive_arg.data();
    const char* last_backslash = std::strrchr(arg, '\\');
    const char* directory = state.cur_dir.data();
    std::size_t directory_len = static_cast<std::size_t>(state.cur_dir_len);
    const char* name = arg;
    if (last_backslash != nullptr) {
        directory = arg;
        directory_len = static_cast<std::size_t>(last_backslash - arg + 1);
        name = last_backslash + 1;
    }
    // Copied first: `name` points into the argument, which may still grow.
    join(state.archive_path, directory, directory_len, name);
    join(state.temp_path, directory, directory_len, temp_file_name);
    if (has_extension(arg)) return;

    const std::size_t arg_len = std::strlen(arg);
    const std::size_t path_len = std::strlen(state.archive_path.data());
    const std::size_t extension_len = sizeof default_extension - 1;
    if (arg_len + extension_len >= state.archive_arg.size() || path_len + extension_len >= state.archive_path.size())
        refuse_long_archive_path();
    std::memcpy(arg + arg_len, default_extension, extension_len + 1);
    std::memcpy(state.archive_path.data() + path_len, default_extension, extension_len + 1);
}

// An archive that exists but cannot be opened would be replaced by one that
// lacks its entries; the update stops instead.
[[noreturn]] void refuse_unreadable_archive() {
    print_oem("\nCouldn't open the archive '%s'.", state.archive_path.data());
    fatal(ExitCode::ReadError);
}

// True when a file of the archive's very name exists (a search would also
// match other names if the archive's name held a wildcard).
bool archive_exists_as_file() {
    const char* path = state.archive_path.data();
    const char* last_backslash = std::strrchr(path, '\\');
    const char* name = last_backslash != nullptr ? last_backslash + 1 : path;
    platform::FindRecord record;
    platform::Search* search = platform::find_first(path, record);
    if (search == nullptr) return false;
    bool exists = false;
    do {
        exists = exists || (!record.is_directory && equal_ignoring_case(record.name, name));
    } while (platform::find_next(search, record));
    platform::find_close(search);
    return exists;
}

void open_old_archive() {
    state.have_old_archive = false;
    state.archive_file = platform::file_open(state.archive_path.data(), platform::FileMode::Read);
    if (state.archive_file == nullptr) {
        if (archive_exists_as_file()) refuse_unreadable_archive();
        return;
    }
    if (!recognize_archive()) fatal(ExitCode::ArchiveNotRecognized);
    state.have_old_archive = true;
}

}  // namespace

void prepare_update() {
    if (state.archive_search != nullptr) {
        platform::find_close(state.archive_search);
        state.archive_search = nullptr;
    }
    derive_paths();
    open_old_archive();
    state.temp_file = platform::file_open(state.temp_path.data(), platform::FileMode::Write);
    if (state.temp_file == nullptr) fatal(ExitCode::TempFileError);
    state.temp_header = PakHeader{pak_magic, 0, 0};
}
