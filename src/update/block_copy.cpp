#include "update/block_copy.h"

#include <algorithm>
#include <memory>
#include <new>

#include "core/exit_codes.h"
#include "core/run_end.h"
#include "pak/codec.h"
#include "pak/format.h"
#include "pak/reader.h"
#include "platform/owned_handles.h"
#include "platform/platform.h"
#include "update/update_refusals.h"

namespace {

// Blocks are copied through a buffer of this size, so that copying never
// needs memory for a whole block.
constexpr std::uint32_t chunk_bytes = 1u << 20;

std::unique_ptr<std::uint8_t[]> chunk_buffer() {
    std::unique_ptr<std::uint8_t[]> buffer(new (std::nothrow) std::uint8_t[chunk_bytes]);
    if (!buffer) fatal(ExitCode::OutOfMemory);
    return buffer;
}

[[noreturn]] void refuse_damaged_block(const char* name) {
    abandon_update("\nThe block of the entry '%s' runs past the end of the archive.", name, ExitCode::ReadError);
}

// A read error ends the run; a block that the file does not hold whole
// stops the update.
void check_block_read(BlockRead read, const char* name) {
    if (read == BlockRead::ReadError) fatal(ExitCode::ReadError);
    if (read == BlockRead::FileEnded) refuse_damaged_block(name);
}

}  // namespace

void SurvivingBlocks::add(const PakEntry& entry, std::int32_t index) {
    const BlockHeader block = old_archive_.read_block_header(entry);
    if (block.read_error) fatal(ExitCode::ReadError);
    if (!block.inside_archive) refuse_damaged_block(entry.name.data());
    const std::int64_t block_bytes = block_header_bytes(block.flag) + std::int64_t{block.stored_length};

    if (run_to_ < 0) {
        run_to_ = platform::file_tell(archive_.temp_file.get());
        run_from_ = entry.offset;
    } else if (entry.offset != run_from_ + run_length_) {
        copy_run();
        run_from_ = entry.offset;
    }
    const std::int64_t position = run_to_ + run_length_;
    check_archive_room(position, block_bytes);
    run_length_ += block_bytes;
    run_last_ = entry;

    archive_.block_offsets[static_cast<std::size_t>(first_slot_ + index)] = static_cast<std::uint32_t>(position);
    ++archive_.entry_count;
}

void SurvivingBlocks::finish() {
    if (run_to_ >= 0) copy_run();
}

void SurvivingBlocks::copy_run() {
    platform::File* temp = archive_.temp_file.get();
    // The system copies what it can by itself, in steps that it starts
    // writing out to the disk while it copies the next; the rest goes
    // through a buffer.
    constexpr std::int64_t step = 8 << 20;
    std::int64_t copied = 0;
    while (copied < run_length_) {
        const std::int64_t wanted = std::min(run_length_ - copied, step);
        const std::int64_t count = platform::file_copy_range(old_archive_.file(), run_from_ + copied, temp, wanted);
        if (count < 0) fatal(platform::file_error(old_archive_.file()) ? ExitCode::ReadError : ExitCode::WriteError);
        copied += count;
        platform::file_write_behind(temp);
        if (count < wanted) break;
    }
    if (copied < run_length_ && !platform::file_seek(old_archive_.file(), run_from_ + copied)) {
        fatal(ExitCode::ReadError);
    }
    std::int64_t left = run_length_ - copied;
    if (left > 0) {
        const std::unique_ptr<std::uint8_t[]> buffer = chunk_buffer();
        while (left > 0) {
            const auto length = static_cast<std::uint32_t>(std::min<std::int64_t>(left, chunk_bytes));
            check_block_read(read_block_bytes(old_archive_.file(), buffer.get(), length), run_last_.name.data());
            platform::file_write(temp, buffer.get(), length);
            left -= length;
        }
    }
    if (platform::file_error(temp)) fatal(ExitCode::WriteError);
    platform::file_write_behind(temp);
    run_to_ += run_length_;
    run_length_ = 0;
}

void move_written_blocks(NewArchive& archive, std::int64_t from, std::int64_t to, std::int64_t length) {
    platform::File* temp = archive.temp_file.get();
    // What is written so far is read back through a second handle. Toward
    // the start the chunks go first to last, toward the end last to first,
    // so that no chunk is overwritten before it is read.
    if (!platform::file_sync(temp)) fatal(ExitCode::WriteError);
    const std::unique_ptr<std::uint8_t[]> buffer = chunk_buffer();
    // The second handle is closed on every way out, also when the run ends here.
    const platform::OwnedFile reader(platform::file_open(archive.temp_path.data(), platform::FileMode::Read));
    if (!reader) fatal(ExitCode::ReadError);
    const bool forward = to < from;
    for (std::int64_t done = 0; done < length;) {
        const auto count = static_cast<std::uint32_t>(std::min<std::int64_t>(length - done, chunk_bytes));
        const std::int64_t start = forward ? done : length - done - count;
        if (!platform::file_seek(reader.get(), from + start) ||
            read_block_bytes(reader.get(), buffer.get(), count) != BlockRead::Complete)
            fatal(ExitCode::ReadError);
        if (!platform::file_seek(temp, to + start)) fatal(ExitCode::WriteError);
        platform::file_write(temp, buffer.get(), count);
        if (platform::file_error(temp)) fatal(ExitCode::WriteError);
        done += count;
    }
    if (!platform::file_seek(temp, to + length)) fatal(ExitCode::WriteError);
}
