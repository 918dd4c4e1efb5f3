// Which entries' data blocks share bytes with the directory or with the
// block of an earlier entry. An archive that the rebuild writes has none: each
// block follows the directory, in bytes of its own. One block shared by many
// entries would let a small archive unpack to any amount of data.
#pragma once

#include <cstddef>
#include <cstdint>

// The bytes of the archive file that an entry's block occupies, from `start`
// up to `end` (not included). An empty extent (a block that cannot be read
// whole) claims no byte.
struct BlockExtent {
    std::int64_t start = 0;
    std::int64_t end = 0;
};

// Sets `shared[i]` for each of the `count` extents, in directory order: true
// when the block begins before `directory_end` or shares a byte with the
// block of an earlier entry whose flag is false, so the first claimant of
// any byte keeps it. An empty extent gets false. Takes O(n log n) time;
// returns false when the memory for the work cannot be had.
bool mark_shared_blocks(const BlockExtent* extents, std::size_t count, std::int64_t directory_end, bool* shared);
