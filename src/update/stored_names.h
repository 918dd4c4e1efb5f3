// How a selected path is named inside the archive, and which old entries a
// selection replaces.
#pragma once

#include <cstddef>
#include <cstdint>

#include "update/update_job.h"

// A stored name, described in place: `prefix` (the inner path, or empty)
// followed by `rest` (a tail of the selected path).
struct StoredName {
    const char* prefix = "";
    std::size_t prefix_len = 0;
    const char* rest = "";
    std::size_t rest_len = 0;

    std::size_t length() const { return prefix_len + rest_len; }
    char at(std::size_t index) const { return index < prefix_len ? prefix[index] : rest[index - prefix_len]; }
};

// A path that begins with the current directory is stored as the inner path
// followed by the rest of the path; any other path is stored as it stands.
StoredName stored_name(const StoredNaming& naming, const char* path);

// Copies a stored name into `buffer` (room for `length() + 1` bytes).
void copy_stored_name(const StoredName& name, char* buffer);

// The name shown on a file's progress line: the path without the current
// directory in front of it.
const char* display_name(const StoredNaming& naming, const char* path);

// One stored name, one file per run: of the selected files that are not
// refused, each one whose stored name equals an earlier one's ignoring case
// is refused as Taken, unless it is the same file (by identity) as the
// first that has the name, which a second mask may select again.
void refuse_taken_names(SelectedFiles& selection);

// Makes `drops` hold the selected files that are not refused (only those
// that were stored when `stored_files_only` is set) as the names that drop
// old entries.
void index_selected_files(DropIndex& drops, const SelectedFiles& selection, bool stored_files_only);

// Makes `drops` hold the `count` masks of a delete as the names that drop
// old entries, as patterns when `patterns` (-w) is set.
void index_delete_masks(DropIndex& drops, const StoredNaming& naming, const char* const* masks, std::int32_t count,
                        bool patterns);

// True when the old entry `name` (ANSI) is left out of the new archive: a
// dropping name equals it ignoring the case of ASCII letters, or names a
// directory that holds it (the entry continues with a backslash). Patterns
// drop the entries that they select.
bool is_dropped(const DropIndex& drops, const char* name);
