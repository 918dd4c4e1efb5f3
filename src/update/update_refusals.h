// Stopping an update that cannot be done within the program's tables or the
// format's limits, before anything is written past them.
#pragma once

#include <cstdint>

#include "core/exit_codes.h"
#include "core/run_end.h"
#include "pak/archive_writer.h"
#include "update/block_source.h"
#include "update/update_job.h"

// Prints `explanation` (which starts with a line break) and ends the run
// with `code` through `fatal`, which removes the temporary archive on its
// way out. The old archive stays as it was.
[[noreturn]] void abandon_update(const char* explanation, ExitCode code);
// The same with a format holding one "%s" for a name (ANSI).
[[noreturn]] void abandon_update(const char* format, const char* name, ExitCode code);

// Stops the update of an archive that would hold more entries than an
// archive holds, or that holds more already.
[[noreturn]] void refuse_too_many_entries();

// Checks, before anything is written, that `selection` and the old archive
// fit the tables and that every name and size fits the format.
// `old_entry_count` is the old archive's count (0 when there is none).
void check_update_limits(const SelectedFiles& selection, std::int32_t old_entry_count);

// Stops the update when a block of `block_bytes` bytes (header included)
// written at `position` would end past the largest offset the format holds.
void check_archive_room(std::int64_t position, std::int64_t block_bytes);
// Ends the run for a source's block that could not be had for a reason
// other than the file's own (a read error, no memory, the compressor).
[[noreturn]] void end_for_source_failure(const SourceBlock& block);
// Ends the run with WriteError after a failed write, and stops the update
// as check_archive_room does when the writer refused to go past the format's
// largest offset.
void check_written(WriteOutcome outcome);

// Ends the run with code 1, before anything is written, when an argument, a
// list-file line or the path of -ap would select or store other names than
// the ones given: a character was replaced on the way into the program, or
// the path of -ap has a character without an exact form in the OEM code page.
void refuse_inexact_texts();

// The outcome text printed after the progress line of a file that is not
// stored for `refusal` (not None).
const char* name_refusal_text(NameRefusal refusal);
