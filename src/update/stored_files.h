// Level 0: each selected file's bytes go into its block as they are, without
// ever being held whole in memory.
#pragma once

#include "update/update_job.h"

// Writes the stored block of every selected file, in order, and reports each
// as a packed one is reported: the progress line, then "Ok." or why not. A
// file that could not be opened gets no block.
void add_stored_files(SelectedFiles& selection, NewArchive& archive);
