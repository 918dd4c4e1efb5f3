#include "update/stored_blocks.h"

#include <algorithm>
#include <cstddef>
#include <new>

#include "core/exit_codes.h"
#include "core/progress_meter.h"
#include "core/run_end.h"
#include "pak/codec.h"
#include "pak/format.h"
#include "update/source_stamps.h"
#include "update/update_refusals.h"

namespace {

// Files from this size on are copied by the system from file to archive
// where it can (Linux: inside the kernel, one copy of the bytes instead of
// two); smaller ones are cheaper through the archive's own buffer.
constexpr std::uint32_t copied_by_system_from = 256u * 1024;
constexpr std::size_t chunk_bytes = 256 * 1024;

// Copies up to `size` bytes of `source` into the stored block that `to` has
// begun; returns how many it copied (fewer when the file ended early).
std::uint32_t copy_file_bytes(platform::File* source, std::uint32_t size, ArchiveWriter& to, std::uint8_t* chunk) {
    std::uint32_t done = 0;
    if (size >= copied_by_system_from) {
        // In pieces, so that a meter can follow a large file.
        constexpr std::uint32_t piece = 64u << 20;
        while (done < size) {
            const std::uint32_t wanted = size - done < piece ? size - done : piece;
            const std::int64_t copied = platform::file_copy_range(source, done, to.file(), wanted);
            if (copied < 0) fatal(platform::file_error(source) ? ExitCode::ReadError : ExitCode::WriteError);
            done += static_cast<std::uint32_t>(copied);
            progress_advance(static_cast<std::uint64_t>(copied));
            if (copied < wanted) break;
        }
        if (done > 0 && done < size && !platform::file_seek(source, done)) fatal(ExitCode::ReadError);
    }
    while (done < size) {
        const auto wanted = static_cast<std::uint32_t>(std::min<std::size_t>(size - done, chunk_bytes));
        const std::size_t count = platform::file_read(source, chunk, wanted);
        if (platform::file_error(source)) fatal(ExitCode::ReadError);
        check_written(to.add_bytes(chunk, static_cast<std::uint32_t>(count)));
        done += static_cast<std::uint32_t>(count);
        progress_advance(count);
        if (count < wanted) break;
    }
    return done;
}

}  // namespace

StoredBlocks::StoredBlocks(const char* const* paths, const std::uint32_t* sizes)
    : paths_(paths), sizes_(sizes), chunk_(new (std::nothrow) std::uint8_t[chunk_bytes]) {
    if (!chunk_) fatal(ExitCode::OutOfMemory);
}

void StoredBlocks::start_meter(int index) const { progress_begin(sizes_[index]); }

SourceBlock StoredBlocks::next(int index) {
    SourceBlock block;
    const char* path = paths_[index];
    source_.reset(path != nullptr ? platform::file_open(path, platform::FileMode::Read) : nullptr);
    if (!source_) {
        block.outcome = SourceBlock::Outcome::NotOpened;
        return block;
    }
    size_ = sizes_[index];
    block.block_bytes = block_header_bytes(block_stored) + std::int64_t{size_};
    return block;
}

WrittenBlock StoredBlocks::write(ArchiveWriter& to) {
    check_written(to.begin_stored_block());
    platform::FileStamp before;
    // The look the open took serves: the file changed since then is a file
    // changed while it was read.
    const bool known = platform::file_stamp_at_open(source_.get(), before);
    WrittenBlock written;
    written.length_read = copy_file_bytes(source_.get(), size_, to, chunk_.get());
    if (platform::file_error(to.file())) fatal(ExitCode::WriteError);
    written.changed = !known || !read_unchanged(source_.get(), before, size_, written.length_read, written.stamp);
    return written;
}
