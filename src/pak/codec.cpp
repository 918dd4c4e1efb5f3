#include "pak/codec.h"

#include <zlib.h>

#include <new>

#include "core/console.h"
#include "core/exit_codes.h"
#include "core/program_state.h"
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

namespace {

// The library's one-shot `uncompress`, with the same result codes, except
// that the output is produced in steps of `output_step` bytes: the stream's
// Adler-32 value is then summed over bytes that are still in the processor's
// cache instead of over the whole buffer once more at the end. `produced`
// receives the number of bytes written to `destination`.
int inflate_whole(std::uint8_t* destination, std::uint64_t room, const std::uint8_t* source,
                  std::uint32_t source_length, std::uint64_t& produced) {
    constexpr std::uint64_t output_step = 256 * 1024;
    z_stream stream{};
    stream.next_in = const_cast<Bytef*>(source);
    stream.avail_in = source_length;
    produced = 0;
    int result = inflateInit(&stream);
    if (result != Z_OK) return result;
    stream.next_out = destination;
    stream.avail_out = 0;
    std::uint64_t left = room;
    do {
        if (stream.avail_out == 0) {
            stream.avail_out = static_cast<uInt>(left < output_step ? left : output_step);
            left -= stream.avail_out;
        }
        result = inflate(&stream, Z_NO_FLUSH);
    } while (result == Z_OK);
    const bool room_left = left + stream.avail_out > 0;
    produced = room - left - stream.avail_out;
    inflateEnd(&stream);
    if (result == Z_STREAM_END) return Z_OK;
    if (result == Z_NEED_DICT) return Z_DATA_ERROR;
    if (result == Z_BUF_ERROR && room_left) return Z_DATA_ERROR;
    return result;
}

}  // namespace

bool may_inflate_to(std::uint32_t packed_len, std::int32_t size) {
    return size >= 0 && static_cast<std::uint64_t>(size) <= deflate_max_ratio * std::uint64_t{packed_len};
}

void unpack_block(std::int32_t size) {
    // The stream must give exactly `size` bytes: room for more would let it
    // describe data longer than the entry, and a shorter result would leave
    // bytes in the buffer that nothing decoded.
    const auto expected = static_cast<std::uint64_t>(size);
    std::uint64_t produced = 0;
    state.data_error = inflate_whole(state.data_buffer.get(), expected, state.packed_buffer.get(), state.packed_len,
                                     produced);
    if (state.data_error == Z_OK && produced != expected) state.data_error = Z_DATA_ERROR;
    state.packed_buffer.reset();
}
