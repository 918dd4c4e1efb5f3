// Moving bytes of blocks that are already packed: the surviving blocks of the
// old archive, and the new blocks when the directory in front of them
// changes its length.
#pragma once

#include <cstdint>

#include "pak/reader.h"
#include "update/update_job.h"

// Copies the blocks of surviving old entries to the end of the new archive's
// temporary archive as raw bytes, header and all. Blocks that follow each other in the
// old archive go in one run, so that the system copies them in one call.
class SurvivingBlocks {
public:
    // `first_slot`: the slot of `archive.block_offsets` of the old archive's
    // first entry (the selected files' slots come before).
    SurvivingBlocks(ArchiveReader& old_archive, NewArchive& archive, std::int32_t first_slot)
        : old_archive_(old_archive), archive_(archive), first_slot_(first_slot) {}
    // Checks the block of the old entry `entry`, at position `index` of the
    // old directory, takes it into the run (the run before it is copied
    // first when the block does not follow it) and records its new offset.
    void add(const PakEntry& entry, std::int32_t index);
    // Copies the run that is left.
    void finish();

private:
    void copy_run();

    ArchiveReader& old_archive_;
    NewArchive& archive_;
    std::int32_t first_slot_;
    std::int64_t run_from_ = 0;    // where the run starts in the old archive
    std::int64_t run_length_ = 0;  // its bytes
    std::int64_t run_to_ = -1;     // where it goes in the temporary archive; -1 before the first
    PakEntry run_last_{};          // the run's last entry, named when the old archive ends early
};

// Moves `length` bytes of the temporary archive from `from` to `to` and
// leaves it positioned after them.
void move_written_blocks(NewArchive& archive, std::int64_t from, std::int64_t to, std::int64_t length);
