// Rebuilding an archive through a temporary file: the common work of the
// add, update, move and delete commands.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>

#include "pak/reader.h"
#include "platform/owned_handles.h"
#include "update/update_job.h"

// Runs one whole update: selects the files, runs `selection_hook` (when
// given), writes the new files' blocks and the surviving old blocks into the
// temporary archive, writes its directory and puts it in the archive's place
// (or removes the archive when no entry is left). Prints `heading_format`
// with the archive's name. Returns the finished job, which tells which
// selected files were stored.
std::unique_ptr<UpdateJob> rebuild_archive(void (*selection_hook)(UpdateJob& job), const char* heading_format);

// Derives the archive's and the temporary archive's paths, creates the
// temporary archive, opens the old archive into `old_file` and recognizes it
// when there is one. Returns the old archive's reader (which reads
// `old_file`), or nothing when there is no old archive.
std::optional<ArchiveReader> prepare_update(NewArchive& archive, platform::OwnedFile& old_file);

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
