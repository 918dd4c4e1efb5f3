#include "pak/codec.h"

#include <zlib.h>

#include <new>

#include "cli/console.h"
#include "cli/exit_codes.h"
#include "cli/program_state.h"
#include "pak/format.h"

std::uint32_t packed_capacity(std::uint32_t n) { return n + n / 500 + 1024; }

std::uint32_t pack_block(platform::File* source, std::uint32_t size) {
    state.data_buffer.reset(new (std::nothrow) std::uint8_t[size]);
    if (!state.data_buffer) {
        platform::file_close(source);
        fatal(ExitCode::OutOfMemory);
    }
    const bool deflate = state.options.level > 0;
    if (deflate) {
        state.packed_buffer.reset(new (std::nothrow) std::uint8_t[packed_capacity(size)]);
        if (!state.packed_buffer) {
            platform::file_close(source);
            fatal(ExitCode::OutOfMemory);
        }
    }

    const std::size_t read = platform::file_read(source, state.data_buffer.get(), size);
    const bool read_failed = platform::file_error(source);
    platform::file_close(source);
    if (read_failed) fatal(ExitCode::ReadError);

    if (!deflate) {
        state.block_flag = block_stored;
        state.packed_len = 0;
        return static_cast<std::uint32_t>(read);
    }
    uLongf room = packed_capacity(size);
    const int result = compress2(state.packed_buffer.get(), &room, state.data_buffer.get(),
                                 static_cast<uLong>(read), state.options.level);
    if (result != Z_OK) {
        print_format("\nThe compressor failed (zlib code %d).", result);
        fatal(ExitCode::OutOfMemory);
    }
    state.block_flag = block_deflated;
    state.packed_len = static_cast<std::uint32_t>(room);
    return static_cast<std::uint32_t>(read);
}

std::int64_t write_block(platform::File* archive, std::uint32_t flag, const std::uint8_t* bytes,
                         std::uint32_t stored_length) {
    const std::int64_t offset = platform::file_tell(archive);
    std::uint8_t header[8];
    write_le32(header, flag);
    write_le32(header + 4, stored_length);
    platform::file_write(archive, header, flag != block_stored ? 8 : 4);
    platform::file_write(archive, bytes, stored_length);
    if (platform::file_error(archive)) fatal(ExitCode::WriteError);
    return offset;
}

BlockHeader read_block_header(platform::File* archive, std::int32_t offset, std::int32_t size) {
    BlockHeader block;
    const std::int64_t length = state.archive_length;
    if (offset < 0 || std::int64_t{offset} + 4 > length) return block;
    if (!platform::file_seek(archive, offset)) {
        if (platform::file_error(archive)) fatal(ExitCode::ReadError);
        return block;
    }
    std::uint8_t field[4];
    if (!read_block_bytes(archive, field, 4)) return block;
    state.block_flag = read_le32(field);
    block.flag = state.block_flag;
    std::int64_t header_length = 4;
    if (block.flag != block_stored) {
        if (!read_block_bytes(archive, field, 4)) return block;
        state.packed_len = read_le32(field);
        block.stored_length = state.packed_len;
        header_length = 8;
    } else {
        if (size < 0) return block;
        block.stored_length = static_cast<std::uint32_t>(size);
    }
    block.inside_archive = std::int64_t{offset} + header_length + block.stored_length <= length;
    return block;
}

bool read_block_bytes(platform::File* archive, std::uint8_t* buffer, std::uint32_t length) {
    const std::size_t read = platform::file_read(archive, buffer, length);
    if (platform::file_error(archive)) fatal(ExitCode::ReadError);
    return read == length;
}

void unpack_block(std::int32_t size) {
    uLongf room = static_cast<uLongf>(size) + 1024;
    state.data_error = uncompress(state.data_buffer.get(), &room, state.packed_buffer.get(), state.packed_len);
    state.packed_buffer.reset();
}
