// "d": the rebuild with the masks naming the entries to drop; "m": the
// rebuild of "a", then the sources that were stored removed.

#include "update/update_commands.h"

#include <memory>

#include "core/console.h"
#include "core/run_problems.h"
#include "update/moved_file_removal.h"
#include "update/rebuild.h"

namespace {

void select_masks_for_delete(UpdateJob& job) {
    // The masks, directory masks of the selection included, become the names
    // that drop old entries (rebuild_archive indexes them); no file is added.
    job.selection.count = 0;
    job.deletes = true;
    forget_masks_used();
}

}  // namespace

void run_delete_command() { rebuild_archive(select_masks_for_delete, "Deleting from '%s':\n\n"); }

void run_move_command() {
    // Every failure of the rebuild ends the run, so the sources are only
    // removed once the new archive holds them and has the archive's name.
    const std::unique_ptr<UpdateJob> job = rebuild_archive(nullptr, "Moving to '%s':\n\n", true);
    // Without a console no one sees which files go or answers for them.
    stop_if_console_failed();
    delete_moved_files(job->selection, job->archive.path.data());
}
