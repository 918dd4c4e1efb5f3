// The second half of a move: removing the source files that the new archive
// holds.

#include <array>
#include <cstring>

#include "core/ascii_text.h"
#include "core/console.h"
#include "core/program_state.h"
#include "platform/platform.h"
#include "update/stored_names.h"
#include "update/update_commands.h"

namespace {

// Room for the current directory and a path joined, one extra separator per
// component included.
using FullPath = std::array<char, 2 * path_room + 4>;

bool is_absolute(const char* path) { return path[0] == '\\' || (path[0] != '\0' && path[1] == ':'); }

// Appends the components of `path` to `full`: empty and "." components are
// left out, ".." takes the one before it back. False when it does not fit.
bool append_components(FullPath& full, std::size_t& length, const char* path) {
    while (*path != '\0') {
        const char* end = std::strchr(path, '\\');
        if (end == nullptr) end = path + std::strlen(path);
        const auto part = static_cast<std::size_t>(end - path);
        if (part == 2 && path[0] == '.' && path[1] == '.') {
            while (length > 0 && full[--length] != '\\') {
            }
        } else if (part > 0 && !(part == 1 && path[0] == '.')) {
            if (length + 1 + part >= full.size()) return false;
            full[length++] = '\\';
            std::memcpy(full.data() + length, path, part);
            length += part;
        }
        path = *end == '\0' ? end : end + 1;
    }
    full[length] = '\0';
    return true;
}

// The path with the current directory in front when it is relative, as a
// plain list of components. False when it does not fit.
bool full_path(const char* path, FullPath& full) {
    std::size_t length = 0;
    full[0] = '\0';
    if (!is_absolute(path) && !append_components(full, length, state.cur_dir.data())) return false;
    return append_components(full, length, path);
}

// True when `path` spells the path of the archive or of its temporary file
// (a selection can reach them under another spelling): after the rebuild the
// one is the new archive and the other is gone, so neither is a source to
// remove. A path that cannot be compared counts as the archive.
bool names_the_archive(const char* path) {
    FullPath source;
    FullPath archive;
    FullPath temp;
    if (!full_path(path, source) || !full_path(state.archive_path.data(), archive) ||
        !full_path(state.temp_path.data(), temp))
        return true;
    return equal_ignoring_case(source.data(), archive.data()) || equal_ignoring_case(source.data(), temp.data());
}

// True when the file still has the length that was stored: a file that
// grew or was replaced since it was read is not what the archive holds.
bool unchanged_since_stored(std::int32_t index) {
    const auto slot = static_cast<std::size_t>(index);
    platform::File* file = platform::file_open(state.selection_list[slot], platform::FileMode::Read);
    if (file == nullptr) return false;
    const std::int64_t length = platform::file_length(file);
    platform::file_close(file);
    return length == std::int64_t{state.selection_sizes[slot]};
}

// Asks whether to remove the file whose progress line is shown; the answer
// A stands for every later file too.
bool removal_confirmed() {
    if (state.options.assume_yes) return true;
    print_text("\n<- Delete this file ([Y]es, [N]o, [A]lways)? ");
    const int key = ask_key();
    if (key == 'A') state.options.assume_yes = true;
    return key == 'A' || key == 'Y';
}

}  // namespace

void delete_moved_files() {
    print_text("Deleting files:\n\n");
    std::int32_t removed = 0;
    for (std::int32_t index = 0; index < state.selection_count; ++index) {
        const char* path = state.selection_list[static_cast<std::size_t>(index)];
        print_progress(display_name(path));
        // A file that was not stored, or whose path names the new archive,
        // is never offered.
        if (!state.selection_stored[static_cast<std::size_t>(index)] || names_the_archive(path) ||
            !removal_confirmed()) {
            print_text("Couldn't!\n");
            continue;
        }
        if (unchanged_since_stored(index) && platform::remove_file(path)) {
            ++removed;
            print_text("Ok.\n");
        } else {
            print_text("Couldn't!\n");
        }
    }
    print_format("\nTotal files: %d", removed);
}
