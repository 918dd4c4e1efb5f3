// Turning the masks into the list of files that an update adds.
#pragma once

#include "update/update_job.h"

// Searches every mask of `state.mask_list` (also those appended on the way)
// and fills `selection` with the files found, in search order. A directory
// that a mask names exactly, or any directory with -r (but not a link to
// one), is searched in turn through a new mask "directory\*". The two paths
// given are never selected, under whatever path or link a search finds them.
void select_files(SelectedFiles& selection, const char* temp_path, const char* archive_path);
