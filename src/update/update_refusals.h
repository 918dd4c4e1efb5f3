// Stopping an update that cannot be done within the program's tables or the
// format's limits, before anything is written past them.
#pragma once

#include <cstdint>

#include "core/exit_codes.h"

// Closes the archive and the temporary archive, removes the temporary
// archive, prints `explanation` (which starts with a line break) and ends the
// run with `code` through `fatal`. The old archive stays as it was.
[[noreturn]] void abandon_update(const char* explanation, ExitCode code);
// The same with a format holding one "%s" for a name (ANSI).
[[noreturn]] void abandon_update(const char* format, const char* name, ExitCode code);

// Checks, before anything is written, that the selection and the old archive
// fit the tables and that every name and size fits the format.
// `old_entry_count` is the old archive's count (0 when there is none).
void check_update_limits(std::int32_t old_entry_count);

// Stops the update when a block of `block_bytes` bytes (header included)
// written at `position` would end past the largest offset the format holds.
void check_archive_room(std::int64_t position, std::int64_t block_bytes);
