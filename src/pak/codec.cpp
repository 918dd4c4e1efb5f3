#include "pak/codec.h"

#include <new>


std::uint32_t packed_capacity(std::uint32_t n) { return n + n / 500 + 1024; }

bool ensure_buffer_room(std::unique_ptr<std::uint8_t[]>& buffer, std::uint32_t& held, std::uint32_t room) {
    if (buffer && held >= room) return true;
    buffer.reset();
    held = 0;
    buffer.reset(new (std::nothrow) std::uint8_t[room > 0 ? room : 1]);
    if (!buffer) return false;
    held = room;
    return true;
}

Packing pack_block(std::unique_ptr<std::uint8_t[]> data, std::uint32_t length, int level) {
    Packing packing;
    if (level == 0) {
        packing.block = PackedBlock{block_stored, length, std::move(data)};
        return packing;
    }
    const std::uint32_t room = packed_capacity(length);
    std::unique_ptr<std::uint8_t[]> stream(new (std::nothrow) std::uint8_t[room]);
    if (!stream) {
        packing.failure = Packing::Failure::OutOfMemory;
        return packing;
    }
    const DeflateOutcome outcome = deflate_buffer(data.get(), length, level, stream.get(), room);
    if (outcome.failure != 0) {
        packing.failure = Packing::Failure::Library;
        packing.library_code = outcome.failure;
        return packing;
    }
    packing.block = PackedBlock{block_deflated, outcome.length, std::move(stream)};
    return packing;
}

bool may_inflate_to(std::uint32_t packed_len, std::int32_t size) {
    return size >= 0 && static_cast<std::uint64_t>(size) <= deflate_max_ratio * std::uint64_t{packed_len};
}

std::optional<DataError> unpack_block(const std::uint8_t* stream, std::uint32_t stream_length, std::uint8_t* data,
                                      std::uint32_t size) {
    return inflate_buffer(stream, stream_length, data, size);
}

std::uint32_t block_header_bytes(std::uint32_t flag) { return flag != block_stored ? 8 : 4; }

std::int64_t write_block(platform::File* archive, std::uint32_t flag, const std::uint8_t* bytes,
                         std::uint32_t length) {
    const std::int64_t offset = platform::file_tell(archive);
    std::uint8_t header[8];
    write_le32(header, flag);
    write_le32(header + 4, length);
    platform::file_write(archive, header, block_header_bytes(flag));
    platform::file_write(archive, bytes, length);
    if (platform::file_error(archive)) return -1;
    return offset;
}

std::int64_t write_block(platform::File* archive, const PackedBlock& block) {
    return write_block(archive, block.flag, block.bytes.get(), block.length);
}
