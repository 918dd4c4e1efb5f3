// Level 0: each selected file's bytes go into its block as they are, copied
// from the file to the archive without ever being held whole in memory.
#pragma once

#include <cstdint>
#include <memory>

#include "platform/owned_handles.h"
#include "platform/platform.h"
#include "update/block_source.h"

// A source of blocks (update/block_source.h) for files `paths[i]` of the
// sizes their search gave; a null path is a file left out, which reads as
// not opened. Each file is opened when its turn comes and stays open until
// its block is written.
class StoredBlocks {
public:
    StoredBlocks(const char* const* paths, const std::uint32_t* sizes);

    void start_meter(int index) const;
    SourceBlock next(int index);
    WrittenBlock write(ArchiveWriter& to);
    void done(int) { source_.reset(); }

private:
    const char* const* paths_;
    const std::uint32_t* sizes_;
    std::unique_ptr<std::uint8_t[]> chunk_;
    platform::OwnedFile source_;
    std::uint32_t size_ = 0;  // of the file open in `source_`
};
