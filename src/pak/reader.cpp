#include "pak/reader.h"

#include <zlib.h>

#include <cstring>
#include <memory>
#include <new>

#include "core/console.h"
#include "core/exit_codes.h"
#include "core/program_state.h"
#include "pak/block_claims.h"
#include "pak/codec.h"
#include "pak/format.h"

namespace {

bool not_recognized() {
    state.directory_image.reset();
    state.directory_size = 0;
    state.entry_count = 0;
    print_oem("Couldn't recognize specified Mirvak's PAK-archive '%s'!\n\n", state.archive_path.data());
    return false;
}

// Reads exactly `length` bytes; false when the file ends first.
bool read_whole(void* buffer, std::size_t length) {
    const std::size_t read = platform::file_read(state.archive_file, buffer, length);
    if (platform::file_error(state.archive_file)) fatal(ExitCode::ReadError);
    return read == length;
}

// The directory must hold `entry_count` records, each with a name of 0 to
// 259 bytes and all of its fields inside the image.
bool directory_holds_every_entry() {
    const std::int64_t size = state.directory_size;
    std::int64_t cursor = 0;
    for (std::int32_t index = 0; index < state.entry_count; ++index) {
        if (cursor + 4 > size) return false;
        const auto name_len = static_cast<std::int32_t>(read_le32(state.directory_image.get() + cursor));
        if (name_len < 0 || name_len > max_name_len) return false;
        if (cursor + entry_fixed_bytes + name_len > size) return false;
        cursor += entry_fixed_bytes + name_len;
    }
    return true;
}

[[noreturn]] void out_of_memory() {
    platform::file_close(state.archive_file);
    state.archive_file = nullptr;
    fatal(ExitCode::OutOfMemory);
}

// Reads the block header of every entry once and marks the entries whose
// blocks overlap the directory or an earlier entry's block.
void find_shared_blocks() {
    state.shared_blocks_known = true;
    const auto count = static_cast<std::size_t>(state.entry_count > 0 ? state.entry_count : 0);
    state.shared_blocks.reset(new (std::nothrow) bool[count]());
    std::unique_ptr<BlockExtent[]> extents(new (std::nothrow) BlockExtent[count]);
    if (!state.shared_blocks || !extents) out_of_memory();
    const std::uint8_t* image = state.directory_image.get();
    std::int64_t cursor = 0;
    for (std::size_t index = 0; index < count; ++index) {
        // recognize_archive has checked that every record lies in the image.
        const auto name_len = static_cast<std::int32_t>(read_le32(image + cursor));
        const auto size = static_cast<std::int32_t>(read_le32(image + cursor + 4 + name_len));
        const auto offset = static_cast<std::int32_t>(read_le32(image + cursor + 8 + name_len));
        cursor += entry_fixed_bytes + name_len;
        const BlockHeader block = read_block_header(state.archive_file, offset, size);
        if (!block.inside_archive) continue;
        const std::int64_t header_length = block.flag != block_stored ? 8 : 4;
        extents[index] = {offset, offset + header_length + block.stored_length};
    }
    const std::int64_t directory_end = std::int64_t{state.directory_start} + state.directory_size;
    if (!mark_shared_blocks(extents.get(), count, directory_end, state.shared_blocks.get())) out_of_memory();
}

bool shares_its_block(std::int32_t index) {
    if (!state.shared_blocks_known) find_shared_blocks();
    return index >= 0 && index < state.entry_count && state.shared_blocks[static_cast<std::size_t>(index)];
}

}  // namespace

bool recognize_archive() {
    state.shared_blocks_known = false;
    state.shared_blocks.reset();
    state.archive_length = platform::file_length(state.archive_file);

    std::uint8_t header[header_bytes];
    if (!read_whole(header, sizeof header)) return not_recognized();
    state.magic = read_le32(header);
    state.reserved = read_le32(header + 4);
    state.entry_count = static_cast<std::int32_t>(read_le32(header + 8));
    if (state.magic != pak_magic || state.reserved != 0) return not_recognized();
    state.directory_start = header_bytes;

    // The first record tells where the directory ends: its data block follows
    // the last record.
    CurrentEntry& first = state.current_entry;
    std::uint8_t field[4];
    if (!read_whole(field, 4)) return not_recognized();
    first.name_len = static_cast<std::int32_t>(read_le32(field));
    if (first.name_len < 0 || first.name_len > max_name_len) return not_recognized();
    if (!read_whole(first.name.data(), static_cast<std::size_t>(first.name_len))) return not_recognized();
    first.name[static_cast<std::size_t>(first.name_len)] = '\0';
    std::uint8_t fields[8];
    if (!read_whole(fields, 8)) return not_recognized();
    first.size = static_cast<std::int32_t>(read_le32(fields));
    first.offset = static_cast<std::int32_t>(read_le32(fields + 4));
    if (first.offset < state.directory_start || first.offset > state.archive_length) return not_recognized();
    state.directory_size = first.offset - state.directory_start;

    state.directory_image.reset();
    state.directory_image.reset(new (std::nothrow) std::uint8_t[static_cast<std::size_t>(state.directory_size)]);
    if (!state.directory_image) out_of_memory();
    if (!platform::file_seek(state.archive_file, state.directory_start)) fatal(ExitCode::ReadError);
    if (!read_whole(state.directory_image.get(), static_cast<std::size_t>(state.directory_size)))
        return not_recognized();
    if (!directory_holds_every_entry()) return not_recognized();
    rewind_directory();
    return true;
}

void rewind_directory() {
    state.directory_cursor = 0;
    state.current_index = -1;
}

void next_entry() {
    CurrentEntry& entry = state.current_entry;
    const std::int64_t cursor = state.directory_cursor;
    const std::uint8_t* record = state.directory_image.get() + cursor;
    ++state.current_index;
    // recognize_archive has checked every record that a walk visits; a walk
    // past them gets an empty entry rather than bytes outside the image.
    if (cursor + entry_fixed_bytes > state.directory_size) {
        entry = CurrentEntry{};
        return;
    }
    const auto name_len = static_cast<std::int32_t>(read_le32(record));
    if (name_len < 0 || name_len > max_name_len || cursor + entry_fixed_bytes + name_len > state.directory_size) {
        entry = CurrentEntry{};
        return;
    }
    entry.name_len = name_len;
    const auto length = static_cast<std::size_t>(name_len);
    const void* zero = std::memchr(record + 4, 0, length);
    const std::size_t copied = zero != nullptr ? static_cast<std::size_t>(static_cast<const std::uint8_t*>(zero) - (record + 4)) : length;
    std::memcpy(entry.name.data(), record + 4, copied);
    std::memset(entry.name.data() + copied, 0, entry.name.size() - copied);
    platform::oem_to_ansi(entry.name.data(), copied);
    entry.size = static_cast<std::int32_t>(read_le32(record + 4 + length));
    entry.offset = static_cast<std::int32_t>(read_le32(record + 8 + length));
    state.directory_cursor = static_cast<std::int32_t>(cursor + entry_fixed_bytes + name_len);
}

std::int32_t load_entry_data() {
    const CurrentEntry& entry = state.current_entry;
    print_progress(entry.name.data());
    state.data_error = Z_DATA_ERROR;
    if (entry.size < 0 || shares_its_block(state.current_index)) return state.data_error;

    // The block is checked against the file before its buffers are
    // allocated, so a damaged directory cannot make the reader ask for
    // memory that the file could never fill.
    const BlockHeader block = read_block_header(state.archive_file, entry.offset, entry.size);
    if (!block.inside_archive) return state.data_error;
    if (block.flag != block_stored && !may_inflate_to(block.stored_length, entry.size)) return state.data_error;
    state.data_buffer.reset(new (std::nothrow) std::uint8_t[static_cast<std::size_t>(entry.size) + 1024]);
    if (!state.data_buffer) out_of_memory();
    if (block.flag == block_stored) {
        if (read_block_bytes(state.archive_file, state.data_buffer.get(), block.stored_length)) state.data_error = Z_OK;
        return state.data_error;
    }
    state.packed_buffer.reset(new (std::nothrow) std::uint8_t[block.stored_length]);
    if (!state.packed_buffer) out_of_memory();
    if (!read_block_bytes(state.archive_file, state.packed_buffer.get(), block.stored_length)) {
        state.packed_buffer.reset();
        return state.data_error;
    }
    unpack_block(entry.size);
    return state.data_error;
}
