// Moving bytes of blocks that are already packed: the surviving blocks of the
// old archive, and the new blocks when the directory in front of them
// changes its length.
#pragma once

#include <cstdint>

#include "pak/reader.h"

// Copies the block of the old entry `entry`, at position `index` of the old
// directory, to the end of the temporary archive as raw bytes, and records
// its new offset.
void copy_surviving_block(ArchiveReader& old_archive, const PakEntry& entry, std::int32_t index);

// Moves `length` bytes of the temporary archive from `from` to `to` and
// leaves it positioned after them.
void move_written_blocks(std::int64_t from, std::int64_t to, std::int64_t length);
