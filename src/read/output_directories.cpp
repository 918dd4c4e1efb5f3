#include "read/output_directories.h"

#include <array>
#include <cstring>

#include "core/program_state.h"

namespace {

// The file system takes '/' as a separator too, so a stored name that uses
// it must be checked as if it were a backslash.
bool is_separator(char c) { return c == '\\' || c == '/'; }

// Creates each level of `extract_dir` (built up in `creation_path`), the
// shortest first. A level that exists or cannot be made is passed over:
// opening the destination tells whether it is usable. True when the last
// level was made here.
bool create_destination_levels() {
    state.creation_path.fill('\0');
    std::memcpy(state.creation_path.data(), state.extract_dir.data(), state.extract_dir.size());
    char* path = state.creation_path.data();
    bool made = false;
    for (char* p = path; *p != '\0'; ++p) {
        if (*p != '\\' || p == path) continue;
        *p = '\0';
        made = platform::create_directory(path);
        *p = '\\';
    }
    return made;
}

// The destination, opened at the first file written and kept for the run. It
// is taken as the user named it, links included. While it cannot be opened,
// each entry tries again.
platform::OutputDirectory* output_destination() {
    if (state.output_destination != nullptr) return state.output_destination;
    const char* directory = state.extract_dir.data();
    state.output_destination = platform::open_output_directory(directory);
    if (state.output_destination == nullptr && directory[0] != '\0') {
        const bool made = create_destination_levels();
        state.output_destination = platform::open_output_directory(directory, made);
    }
    return state.output_destination;
}

// Calls `visit` with each component of `part` (copied, NUL-terminated) and
// the separator that ends it ('\0' for the last); stops at the first false.
template <typename Visit>
bool for_each_component(const char* part, Visit visit) {
    std::array<char, path_room> component{};
    const char* start = part;
    for (const char* p = part;; ++p) {
        if (*p != '\0' && !is_separator(*p)) continue;
        const auto length = static_cast<std::size_t>(p - start);
        if (length >= component.size()) return false;
        std::memcpy(component.data(), start, length);
        component[length] = '\0';
        if (!visit(component.data(), *p)) return false;
        if (*p == '\0') return true;
        start = p + 1;
    }
}

// Closes the held levels from `depth` on, the deepest first.
void close_levels_from(std::int32_t depth) {
    OutputLevels& levels = state.output_levels;
    while (levels.count > depth) {
        --levels.count;
        platform::close_output_directory(levels.directories[levels.count]);
        levels.directories[levels.count] = nullptr;
    }
}

// True when level `depth` is held and has the name `component`.
bool level_named(std::int32_t depth, const char* component) {
    const OutputLevels& levels = state.output_levels;
    return depth < levels.count && std::strcmp(levels.names.data() + levels.name_starts[depth], component) == 0;
}

// Opens the directory `component` inside `parent` (made where nothing has
// that name and `create` is set) as level `depth`, in place of any held
// level from there on. nullptr when it cannot be opened or held.
platform::OutputDirectory* open_level(platform::OutputDirectory* parent, std::int32_t depth, const char* component,
                                      bool create) {
    close_levels_from(depth);
    OutputLevels& levels = state.output_levels;
    const std::size_t start = depth == 0 ? 0
                                         : levels.name_starts[depth - 1] +
                                               std::strlen(levels.names.data() + levels.name_starts[depth - 1]) + 1;
    const std::size_t length = std::strlen(component);
    if (static_cast<std::size_t>(depth) >= levels.directories.size() || start + length >= levels.names.size())
        return nullptr;
    platform::OutputDirectory* directory = platform::open_output_subdirectory(parent, component, create);
    if (directory == nullptr) return nullptr;
    std::memcpy(levels.names.data() + start, component, length + 1);
    levels.name_starts[depth] = static_cast<std::uint16_t>(start);
    levels.directories[depth] = directory;
    levels.count = depth + 1;
    return directory;
}

}  // namespace

// True when `part`, appended to the destination directory, names something
// inside that directory other than the directory itself: it is not empty,
// does not start at a root, names no drive or data stream (no ':') and has no
// ".." component that climbs out.
bool stays_inside_destination(const char* part) {
    if (part[0] == '\0' || is_separator(part[0])) return false;
    if (std::strchr(part, ':') != nullptr) return false;
    const char* component = part;
    for (const char* p = part;; ++p) {
        if (*p != '\0' && !is_separator(*p)) continue;
        if (p - component == 2 && component[0] == '.' && component[1] == '.') return false;
        if (*p == '\0') return true;
        component = p + 1;
    }
}

platform::OutputDirectory* enter_output_directories(const char* part, const char*& file_name) {
    const bool creatable = for_each_component(
        part, [](const char* component, char) { return component[0] == '\0' || platform::creatable_name(component); });
    if (!creatable) return nullptr;
    platform::OutputDirectory* directory = output_destination();
    if (directory == nullptr) return nullptr;
    // The levels that the last output shares with this one serve as they
    // are; from the first that differs on, each is opened, never through a
    // link. A directory ended by a backslash is made where missing; one
    // ended by '/', a separator to the file system only, is entered but not
    // made. Held levels below the last one used stay for a later output.
    std::int32_t depth = 0;
    const bool entered = for_each_component(part, [&directory, &depth](const char* component, char separator) {
        if (separator == '\0' || component[0] == '\0') return true;
        directory = level_named(depth, component) ? state.output_levels.directories[depth]
                                                  : open_level(directory, depth, component, separator == '\\');
        ++depth;
        return directory != nullptr;
    });
    if (!entered) return nullptr;
    const char* last_separator = part;
    for (const char* p = part; *p != '\0'; ++p) {
        if (is_separator(*p)) last_separator = p + 1;
    }
    file_name = last_separator;
    return directory;
}
