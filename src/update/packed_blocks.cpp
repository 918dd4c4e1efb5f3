#include "update/packed_blocks.h"

#include "core/exit_codes.h"
#include "core/progress_meter.h"
#include "core/run_end.h"
#include "pak/codec.h"
#include "update/update_refusals.h"

namespace {

SourceBlock source_block(const PackedFile& file) {
    SourceBlock block;
    switch (file.outcome) {
        case PackedFile::Outcome::Packed:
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
            block.library_code = file.library_code;
            break;
    }
    return block;
}

// A deflated block's header, the stream's header and its trailer: the least
// a stream in pieces takes.
constexpr std::int64_t least_stream_bytes = 8 + 2 + 4;

}  // namespace

PackedBlocks::PackedBlocks(const char* const* paths, const std::uint32_t* sizes, int count, int level,
                           std::uint64_t held, PathSpill* spill)
    : sizes_(sizes), level_(level), packing_(paths, sizes, count, level, platform::usable_processors(), held, spill) {
    if (!packing_.planned()) fatal(ExitCode::OutOfMemory);
}

// Reading the file counts for half; deflating it shows no steps, and the
// block is written at once; a file in pieces counts the other half as its
// pieces are written.
void PackedBlocks::start_meter(int index) const {
    progress_begin(2 * std::uint64_t{sizes_[index]}, packing_.progress_of(index));
}

SourceBlock PackedBlocks::next(int index) {
    index_ = index;
    file_ = &packing_.wait_for(index);
    pieces_ = file_->pieces;
    if (pieces_ == 0) {
        SourceBlock block = source_block(*file_);
        if (block.outcome == SourceBlock::Outcome::Ready)
            block.block_bytes = block_header_bytes(file_->flag) + std::int64_t{file_->length};
        return block;
    }
    // A file in pieces is what its first piece found: opened or not,
    // changed or not.
    file_ = &packing_.wait_for_piece(index, 0);
    SourceBlock block = source_block(*file_);
    if (block.outcome == SourceBlock::Outcome::Ready) block.block_bytes = least_stream_bytes;
    return block;
}

WrittenBlock PackedBlocks::write(ArchiveWriter& to) {
    if (pieces_ > 0) return write_pieces(to);
    check_written(to.write_block(file_->flag, file_->bytes, file_->length));
    WrittenBlock written;
    written.length_read = file_->length_read;
    written.stamp = file_->stamp;
    return written;
}

// Writes the pieces in order as one stream. The file changed when a piece
// found it changed or another file than the first piece did, or when bytes
// follow the end that an earlier piece found. A piece that could not open
// the file leaves it not opened, and one that could not read or pack it
// ends the run, as for a whole file: such a piece has no stamp to compare.
WrittenBlock PackedBlocks::write_pieces(ArchiveWriter& to) {
    WrittenBlock written;
    written.stamp = file_->stamp;
    check_written(to.begin_stream(level_));
    bool ended = false;
    std::uint64_t total = 0;
    for (std::uint32_t piece = 0; piece < pieces_ && !written.changed && !written.not_opened; ++piece) {
        const PackedFile& part = piece == 0 ? *file_ : packing_.wait_for_piece(index_, piece);
        const SourceBlock block = source_block(part);
        if (block.outcome == SourceBlock::Outcome::NotOpened) {
            written.not_opened = true;
        } else if (block.outcome == SourceBlock::Outcome::Changed) {
            written.changed = true;
        } else if (block.outcome != SourceBlock::Outcome::Ready) {
            end_for_source_failure(block);
        } else if (!(part.stamp == written.stamp)) {
            written.changed = true;
        } else if (!ended) {
            check_written(to.add_piece(part.bytes, part.length, part.adler, part.length_read));
            total += part.length_read;
            progress_advance(part.length_read);
            ended = part.last;
        } else if (part.length_read > 0) {
            written.changed = true;
        }
        packing_.release_piece(index_, piece);
    }
    file_ = nullptr;
    if (written.changed || written.not_opened) return written;
    check_written(to.finish_block());
    // The pieces' sizes add up to no more than the file's size from its search.
    written.length_read = static_cast<std::uint32_t>(total);
    return written;
}

void PackedBlocks::done(int index) {
    file_ = nullptr;
    packing_.release(index);
}
