// Levels 1 to 9: the selected files read and deflated ahead by PackingAhead
// (update/packing_ahead.h), on as many threads as the process may use
// processors, and written one by one in their order: a file of up to one
// piece as one block, a larger one piece by piece as one stream.
#pragma once

#include <cstdint>

#include "pak/archive_writer.h"
#include "platform/platform.h"
#include "update/block_source.h"
#include "update/packing_ahead.h"

// A source of blocks (update/block_source.h) for the `count` files
// `paths[i]` of the sizes their search gave, deflated at `level`; a null
// path is a file left out, which is neither read nor counted in the memory
// the packing may take, and reads as not opened. `held`: what the update's
// tables and directories take beside the packing. `spill`: where the paths
// are while they are out of memory, if they are.
class PackedBlocks {
public:
    PackedBlocks(const char* const* paths, const std::uint32_t* sizes, int count, int level, std::uint64_t held,
                 PathSpill* spill = nullptr);

    void start_meter(int index) const;
    SourceBlock next(int index);
    WrittenBlock write(ArchiveWriter& to);
    void done(int index);

private:
    WrittenBlock write_pieces(ArchiveWriter& to);

    const std::uint32_t* sizes_;
    int level_;
    PackingAhead packing_;
    int index_ = -1;                    // the file waited for last
    std::uint32_t pieces_ = 0;          // its pieces; 0 when it is packed whole
    const PackedFile* file_ = nullptr;  // its block; of a file in pieces, its first piece
};
