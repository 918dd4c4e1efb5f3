// The new files' blocks: one loop for every level, over a source that makes
// them (update/block_source.h).
#pragma once

#include "update/update_job.h"

// Writes the block of every file of `selection` into `archive`, in order,
// and reports each on its line: the progress line, then "Ok." or why not.
// A refused file, or one that could not be opened or changed while it was
// read, gets no block. At level 0 the files are stored as they are
// (update/stored_blocks.h), at 1 to 9 read and deflated ahead
// (update/packed_blocks.h). Records each stored file's block offset, length
// and stamp, and counts its block. `old_directory_bytes`: what the old
// archive's directory and its tables take meanwhile (0 without one), so that
// packing ahead stays within what the update leaves.
void add_selected_files(SelectedFiles& selection, NewArchive& archive, int level,
                        std::uint64_t old_directory_bytes);
