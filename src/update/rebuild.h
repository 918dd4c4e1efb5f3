// Rebuilding an archive through a temporary file: the common work of the
// add, update, move and delete commands.
#pragma once

#include <memory>

#include "update/update_job.h"

// Runs one whole update: selects the files, runs `selection_hook` (when
// given), writes the new files' blocks and the surviving old blocks into the
// temporary archive, writes its directory and puts it in the archive's place
// (or removes the archive when no entry is left). Prints `heading_format`
// with the archive's name. Returns the finished job, which tells which
// selected files were stored and, with `keeps_stamps` (a move, which removes
// them), what each was when it had been read.
std::unique_ptr<UpdateJob> rebuild_archive(void (*selection_hook)(UpdateJob& job), const char* heading_format,
                                           bool keeps_stamps = false);
