#include "update/block_copy.h"

#include <algorithm>
#include <memory>
#include <new>

#include "core/exit_codes.h"
#include "core/program_state.h"
#include "pak/codec.h"
#include "pak/format.h"
#include "pak/reader.h"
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

void copy_surviving_block(ArchiveReader& old_archive, const PakEntry& entry, std::int32_t index) {
    const BlockHeader block = old_archive.read_block_header(entry);
    if (block.read_error) fatal(ExitCode::ReadError);
    if (!block.inside_archive) refuse_damaged_block(entry.name.data());

    const std::int64_t header_length = block_header_bytes(block.flag);
    const std::int64_t position = platform::file_tell(state.temp_file);
    check_archive_room(position, header_length + block.stored_length);

    std::uint8_t header[8];
    write_le32(header, block.flag);
    write_le32(header + 4, block.stored_length);
    platform::file_write(state.temp_file, header, static_cast<std::size_t>(header_length));
    // The system copies what it can by itself; the rest goes through a buffer.
    const std::int64_t bytes_at = std::int64_t{entry.offset} + header_length;
    const std::int64_t copied =
        platform::file_copy_range(old_archive.file(), bytes_at, state.temp_file, block.stored_length);
    if (copied < 0) fatal(platform::file_error(old_archive.file()) ? ExitCode::ReadError : ExitCode::WriteError);
    if (copied < block.stored_length && !platform::file_seek(old_archive.file(), bytes_at + copied)) {
        fatal(ExitCode::ReadError);
    }
    auto left = static_cast<std::uint32_t>(block.stored_length - copied);
    if (left > 0) {
        const std::unique_ptr<std::uint8_t[]> buffer = chunk_buffer();
        while (left > 0) {
            const std::uint32_t length = std::min(left, chunk_bytes);
            check_block_read(read_block_bytes(old_archive.file(), buffer.get(), length), entry.name.data());
            platform::file_write(state.temp_file, buffer.get(), length);
            left -= length;
        }
    }
    if (platform::file_error(state.temp_file)) fatal(ExitCode::WriteError);
    platform::file_write_behind(state.temp_file);

    state.block_offsets[static_cast<std::size_t>(state.selection_count + index)] = static_cast<std::uint32_t>(position);
    ++state.temp_entry_count;
}

void move_written_blocks(std::int64_t from, std::int64_t to, std::int64_t length) {
    // What is written so far is read back through a second handle. Toward
    // the start the chunks go first to last, toward the end last to first,
    // so that no chunk is overwritten before it is read.
    if (!platform::file_sync(state.temp_file)) fatal(ExitCode::WriteError);
    const std::unique_ptr<std::uint8_t[]> buffer = chunk_buffer();
    platform::File* reader = platform::file_open(state.temp_path.data(), platform::FileMode::Read);
    if (reader == nullptr) fatal(ExitCode::ReadError);
    // The second handle is closed on every way out, also when the run ends here.
    const auto stop = [reader](ExitCode code) {
        platform::file_close(reader);
        fatal(code);
    };
    const bool forward = to < from;
    for (std::int64_t done = 0; done < length;) {
        const auto count = static_cast<std::uint32_t>(std::min<std::int64_t>(length - done, chunk_bytes));
        const std::int64_t start = forward ? done : length - done - count;
        if (!platform::file_seek(reader, from + start) ||
            read_block_bytes(reader, buffer.get(), count) != BlockRead::Complete)
            stop(ExitCode::ReadError);
        if (!platform::file_seek(state.temp_file, to + start)) stop(ExitCode::WriteError);
        platform::file_write(state.temp_file, buffer.get(), count);
        if (platform::file_error(state.temp_file)) stop(ExitCode::WriteError);
        done += count;
    }
    platform::file_close(reader);
    if (!platform::file_seek(state.temp_file, to + length)) fatal(ExitCode::WriteError);
}
