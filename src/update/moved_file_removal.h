// The second half of a move: removing the source files that the new archive
// holds.
#pragma once

#include "update/update_job.h"

// After a move's rebuild: offers every file of `selection` for removal and
// removes those the archive at `archive_path` holds as they were stored.
void delete_moved_files(SelectedFiles& selection, const char* archive_path);
