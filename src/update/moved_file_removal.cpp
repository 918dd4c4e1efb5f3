// The second half of a move: removing the source files that the new archive
// holds.

#include "update/moved_file_removal.h"

#include "core/console.h"
#include "core/program_state.h"
#include "core/run_problems.h"
#include "platform/platform.h"
#include "update/stored_names.h"

namespace {

// True when `path` is the archive, under whatever spelling or link: after
// the rebuild it holds the new archive, which is no source to remove.
bool is_the_archive(const char* path, const platform::PathStatus& archive, bool archive_known) {
    platform::PathStatus source;
    return archive_known && platform::path_status(path, source) && source.identity == archive.identity;
}

// A file whose owner-write bit is clear (the read-only attribute) is kept.
bool is_read_only(const char* path) {
    platform::PathStatus source;
    return !platform::path_status(path, source) || source.read_only;
}

// True when the path still leads to the very file that was stored, as it
// was read: same identity, length, modification and change time. A file
// written since (even with text of the same length), or replaced by another
// under its name, is not what the archive holds.
bool unchanged_since_stored(const SelectedFiles& selection, std::int32_t index) {
    const auto slot = static_cast<std::size_t>(index);
    platform::FileStamp now;
    return platform::path_stamp(selection.paths[slot], now) && now == selection.stamps[slot];
}

// Removing one name of a file changes its change time (the count of its
// names): the later names of that file in the selection, read as it was, are
// judged against the stamp it has now. Any other change before the removal
// showed in the name just removed, which is the same file.
void removal_seen_by_other_names(SelectedFiles& selection, std::int32_t index) {
    const platform::FileStamp was = selection.stamps[static_cast<std::size_t>(index)];
    for (std::int32_t later = index + 1; later < selection.count; ++later) {
        const auto slot = static_cast<std::size_t>(later);
        platform::FileStamp now;
        if (!(selection.stamps[slot] == was) || !platform::path_stamp(selection.paths[slot], now)) continue;
        if (now.identity == was.identity && now.size == was.size && now.modification == was.modification)
            selection.stamps[slot].change = now.change;
    }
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

void delete_moved_files(SelectedFiles& selection, const char* archive_path) {
    print_text("Deleting files:\n\n");
    platform::PathStatus archive;
    const bool archive_known = platform::path_status(archive_path, archive);
    std::int32_t removed = 0;
    for (std::int32_t index = 0; index < selection.count; ++index) {
        const char* path = selection.paths[static_cast<std::size_t>(index)];
        print_progress(display_name(selection.naming, path));
        // A file that was not stored, or whose path names the new archive,
        // is never offered.
        const bool offered =
            selection.stored[static_cast<std::size_t>(index)] && !is_the_archive(path, archive, archive_known);
        if (!offered || !removal_confirmed()) {
            // A file kept because the answer was no is no problem.
            if (!offered) note_problem(Problem::SomethingRefused);
            print_text("Couldn't!\n");
            continue;
        }
        if (unchanged_since_stored(selection, index) && !is_read_only(path) && platform::remove_file(path)) {
            ++removed;
            removal_seen_by_other_names(selection, index);
            print_text("Ok.\n");
        } else {
            note_problem(Problem::SomethingRefused);
            print_text("Couldn't!\n");
        }
        stop_if_console_failed();
    }
    print_format("\nTotal files: %d", removed);
}
