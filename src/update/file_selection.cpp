#include "update/file_selection.h"

#include <algorithm>
#include <cstring>
#include <memory>

#include "core/ascii_text.h"
#include "core/exit_codes.h"
#include "core/mask_table.h"
#include "core/run_problems.h"
#include "core/program_state.h"
#include "platform/owned_handles.h"
#include "platform/platform.h"
#include "update/stored_names.h"
#include "update/update_refusals.h"

namespace {

// The mask's directory part (up to and including its last backslash, or the
// current directory when it has none) and its name part.
struct MaskParts {
    const char* directory;
    std::size_t directory_len;
    const char* name;
};

// The files that a selection never takes, by identity: a path of any
// spelling, or a link, that leads to one of them is the file itself.
struct LeftOut {
    platform::PathStatus files[2];
    bool known[2] = {false, false};
};

LeftOut left_out_files(const char* temp_path, const char* archive_path) {
    LeftOut left_out;
    left_out.known[0] = platform::path_status(temp_path, left_out.files[0]);
    left_out.known[1] = platform::path_status(archive_path, left_out.files[1]);
    return left_out;
}

bool is_left_out(const LeftOut& left_out, const char* candidate, std::uint32_t size) {
    // A file of another size than both cannot be either of them, and needs
    // no look at its identity.
    bool may_be = false;
    for (int i = 0; i < 2; ++i)
        may_be = may_be || (left_out.known[i] &&
                            std::uint64_t{size} == std::min<std::uint64_t>(left_out.files[i].size, 0xFFFFFFFFu));
    if (!may_be) return false;
    platform::PathStatus found;
    if (!platform::path_status(candidate, found)) return false;
    for (int i = 0; i < 2; ++i)
        if (left_out.known[i] && found.identity == left_out.files[i].identity) return true;
    return false;
}

MaskParts split_mask(const char* mask) {
    const char* last_backslash = std::strrchr(mask, '\\');
    if (last_backslash == nullptr) return {state.cur_dir.data(), static_cast<std::size_t>(state.cur_dir_len), mask};
    return {mask, static_cast<std::size_t>(last_backslash - mask + 1), last_backslash + 1};
}

bool is_dot_or_dot_dot(const char* name) { return std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0; }

void refuse_long_path(const MaskParts& parts, const char* name) {
    // Shown as far as it fits the console's name buffer.
    char shown[path_room];
    const std::size_t directory_len = std::min(parts.directory_len, path_room - 1);
    std::memcpy(shown, parts.directory, directory_len);
    std::size_t length = directory_len;
    for (const char* p = name; *p != '\0' && length < path_room - 1; ++p) shown[length++] = *p;
    shown[length] = '\0';
    abandon_update("\nThe path '%s' is longer than 259 characters, the most a path may have.", shown,
                   ExitCode::OutOfMemory);
}

// Appends the mask "directory\name\*" for a directory to be searched.
void append_directory_mask(const MaskParts& parts, const char* name) {
    const std::size_t name_len = std::strlen(name);
    const std::size_t length = parts.directory_len + name_len + 2;
    if (length >= path_room) refuse_long_path(parts, name);
    char mask[path_room];
    std::memcpy(mask, parts.directory, parts.directory_len);
    std::memcpy(mask + parts.directory_len, name, name_len);
    std::memcpy(mask + parts.directory_len + name_len, "\\*", 3);
    const char* carved = state.string_pool.carve(mask, length);
    if (carved == nullptr)
        abandon_update("\nThe masks of the directories found do not fit the program's string pool.",
                       ExitCode::OutOfMemory);
    if (state.mask_count >= table_slots)
        abandon_update("\nToo many file masks: at most 65600 fit, the directories found included.",
                       ExitCode::OutOfMemory);
    append_mask(carved);
}

// Forms "directory\name" at the free end of the selection's pool.
char* form_candidate(SelectedFiles& selection, const MaskParts& parts, const char* name) {
    const std::size_t name_len = std::strlen(name);
    const std::size_t length = parts.directory_len + name_len;
    if (length >= path_room) refuse_long_path(parts, name);

    char* candidate = selection.pool.free_room(length);
    if (candidate == nullptr)
        abandon_update("\nThe selected paths do not fit the program's path pool.", ExitCode::OutOfMemory);
    std::memcpy(candidate, parts.directory, parts.directory_len);
    std::memcpy(candidate + parts.directory_len, name, name_len + 1);
    return candidate;
}

void keep_candidate(SelectedFiles& selection, char* candidate, std::uint32_t size, NameRefusal refusal) {
    if (selection.count >= table_slots)
        abandon_update("\nToo many files selected: at most 65600 fit.", ExitCode::OutOfMemory);
    const auto slot = static_cast<std::size_t>(selection.count++);
    // Past the room the update is refused once the search is done: such a
    // file is only counted.
    if (slot >= static_cast<std::size_t>(selection.room)) return;
    selection.paths[slot] = candidate;
    selection.sizes[slot] = size;
    selection.refusals[slot] = refusal;
    selection.pool.keep(candidate);
}

// A name is stored exactly or not at all: a file whose name the system gave
// with a character replaced, or whose stored name has a character that the
// OEM code page cannot hold, stays in the selection, refused.
NameRefusal refusal_of(const StoredNaming& naming, const platform::FindRecord& record, const char* candidate) {
    const StoredName stored = stored_name(naming, candidate);
    const bool exact = record.name_exact && platform::exact_in_oem(stored.prefix, stored.prefix_len) &&
                       platform::exact_in_oem(stored.rest, stored.rest_len);
    return exact ? NameRefusal::None : NameRefusal::NotExact;
}

// Keeps the file unless it is the archive or the temporary file.
void select_file(SelectedFiles& selection, const MaskParts& parts, const platform::FindRecord& record,
                 const LeftOut& left_out) {
    char* candidate = form_candidate(selection, parts, record.name);
    if (is_left_out(left_out, candidate, record.size)) return;
    keep_candidate(selection, candidate, record.size, refusal_of(selection.naming, record, candidate));
}

// A directory whose name the system gave with a character replaced cannot
// be searched under that name (it would lead to another directory or to
// none): it gets a refused line of its own in place of its files.
void refuse_directory(SelectedFiles& selection, const MaskParts& parts, const platform::FindRecord& record) {
    keep_candidate(selection, form_candidate(selection, parts, record.name), 0, NameRefusal::NotExact);
}

// A mask with a directory part that found nothing: when its directory is
// one the run may not read, that directory gets a refused line of its own,
// so that its files do not go missing without a word.
void refuse_unreadable_directory(SelectedFiles& selection, const char* mask) {
    const char* last_backslash = std::strrchr(mask, '\\');
    if (last_backslash == nullptr) return;
    const auto length = static_cast<std::size_t>(last_backslash - mask);
    char* candidate = selection.pool.free_room(length + 1);
    if (candidate == nullptr)
        abandon_update("\nThe selected paths do not fit the program's path pool.", ExitCode::OutOfMemory);
    std::memcpy(candidate, mask, length + 1);
    candidate[length + 1] = '\0';
    if (!platform::directory_unreadable(candidate)) return;
    candidate[length] = '\0';
    keep_candidate(selection, candidate, 0, NameRefusal::Unreadable);
}

}  // namespace

void select_files(SelectedFiles& selection, const char* temp_path, const char* archive_path) {
    const LeftOut left_out = left_out_files(temp_path, archive_path);
    for (std::int32_t index = 0; index < state.mask_count; ++index) {
        const char* mask = state.mask_list[static_cast<std::size_t>(index)];
        platform::FindRecord record;
        // Closed also when the update is abandoned part-way through the hits.
        const platform::OwnedSearch search(platform::find_first(mask, record));
        if (search == nullptr) {
            refuse_unreadable_directory(selection, mask);
            continue;
        }
        note_mask_used(index);
        const MaskParts parts = split_mask(mask);
        do {
            if (!record.is_directory) {
                select_file(selection, parts, record, left_out);
            } else if (!is_dot_or_dot_dot(record.name)) {
                // A link to a directory is followed only when the mask names
                // it, so that -r cannot walk in circles.
                const bool named = equal_ignoring_case(record.name, parts.name);
                const bool searched = named || (state.options.recurse && !record.is_link);
                if (searched && record.name_exact)
                    append_directory_mask(parts, record.name);
                else if (searched)
                    refuse_directory(selection, parts, record);
            }
        } while (platform::find_next(search.get(), record));
    }
}
