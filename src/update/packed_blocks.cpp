#include "update/packed_blocks.h"

#include "core/exit_codes.h"
#include "core/progress_meter.h"
#include "core/run_end.h"
#include "pak/codec.h"

PackedBlocks::PackedBlocks(const char* const* paths, const std::uint32_t* sizes, int count, int level)
    : sizes_(sizes), packing_(paths, sizes, count, level, platform::usable_processors()) {}

// Reading the file counts for half; deflating it, one call of the library,
// shows no steps, and the block is written at once.
void PackedBlocks::start_meter(int index) const {
    progress_begin(2 * std::uint64_t{sizes_[index]}, packing_.progress_of(index));
}

SourceBlock PackedBlocks::next(int index) {
    file_ = &packing_.wait_for(index);
    SourceBlock block;
    switch (file_->outcome) {
        case PackedFile::Outcome::Packed:
            block.block_bytes = block_header_bytes(file_->flag) + std::int64_t{file_->length};
            break;
        case PackedFile::Outcome::NotOpened:
            block.outcome = SourceBlock::Outcome::NotOpened;
            break;
        case PackedFile::Outcome::Changed:
            block.outcome = SourceBlock::Outcome::Changed;
            break;
        case PackedFile::Outcome::ReadError:
            block.outcome = SourceBlock::Outcome::ReadError;
            break;
        case PackedFile::Outcome::OutOfMemory:
            block.outcome = SourceBlock::Outcome::OutOfMemory;
            break;
        case PackedFile::Outcome::LibraryFailure:
            block.outcome = SourceBlock::Outcome::LibraryFailure;
            block.library_code = file_->library_code;
            break;
    }
    return block;
}

WrittenBlock PackedBlocks::write(platform::File* to) {
    if (write_block(to, file_->flag, file_->bytes, file_->length) < 0) fatal(ExitCode::WriteError);
    WrittenBlock written;
    written.length_read = file_->length_read;
    written.stamp = file_->stamp;
    return written;
}

void PackedBlocks::done(int index) {
    file_ = nullptr;
    packing_.release(index);
}
