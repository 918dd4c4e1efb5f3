// Reading an archive: recognizing it, walking its directory and loading one
// entry's data.
#pragma once

#include <cstdint>

// Checks the header of `state.archive_file` (open at its start) and loads the
// whole directory as `state.directory_image`. A file that is not an archive,
// or whose directory does not hold `entry_count` whole records, is reported
// with `state.archive_path` and gives false.
bool recognize_archive();

void rewind_directory();

// Decodes the record at the directory cursor into `state.current_entry`
// (name converted to the ANSI code page) and moves the cursor past it.
void next_entry();

// Prints the entry's progress line, allocates `state.data_buffer` of
// size + 1024 bytes and fills it with the entry's unpacked data. Returns
// `state.data_error`: 0 when the data is good. A block that runs past the end
// of the archive file is a data error, and so is a stream that does not
// inflate to exactly `size` bytes, and a block that begins inside the
// directory or shares bytes with the block of an earlier entry that is not
// such itself (see pak/block_claims.h).
std::int32_t load_entry_data();
