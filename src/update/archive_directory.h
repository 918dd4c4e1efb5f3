// The directory of the temporary archive, written twice: as a placeholder
// before the blocks and in full after them.
#pragma once

#include <cstdint>

#include "pak/reader.h"
#include "update/update_job.h"

enum class DirectoryPass {
    Placeholder,  // every selected file, offsets and count 0: reserves the room
    Final,        // the files that were stored, with their offsets, and the count
};

// The length of the directory (header included) that `write_directory`
// writes in this pass. `old_archive` is nullptr when there is none.
std::int64_t directory_bytes(const SelectedFiles& selection, const DropIndex& drops, DirectoryPass pass,
                             ArchiveReader* old_archive);

// Writes the header and the directory at the start of the temporary archive:
// the selected files, then the old entries that `drops` does not drop, with
// the archive's entry count and block offsets.
void write_directory(NewArchive& archive, const SelectedFiles& selection, const DropIndex& drops, DirectoryPass pass,
                     ArchiveReader* old_archive);
