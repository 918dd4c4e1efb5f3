/*
 * Small helpers for one block: the output room, buffer growth, the inflation bound and the header
 * size by flag.
 */
#include "pak/codec.h"

#include <new>

// For 1000 bytes the room is 1000 + 2 + 1024 = 2026.
std::uint32_t packed_capacity(std::uint32_t n) { return n + n / 500 + 1024; }

bool ensure_buffer_room(std::unique_ptr<std::uint8_t[]>& buffer, std::uint32_t& held, std::uint32_t room) {
    if (buffer && held >= room) return true;
    buffer.reset();
    held = 0;
    // Room 0 still takes one byte, so the pointer is not null.
    buffer.reset(new (std::nothrow) std::uint8_t[room > 0 ? room : 1]);
    if (!buffer) return false;
    held = room;
    return true;
}

bool may_inflate_to(std::uint32_t packed_len, std::int32_t size) {
    return size >= 0 && static_cast<std::uint64_t>(size) <= deflate_max_ratio * std::uint64_t{packed_len};
}

std::optional<DataError> unpack_block(const std::uint8_t* stream, std::uint32_t stream_length, std::uint8_t* data,
                                      std::uint32_t size) {
    return inflate_buffer(stream, stream_length, data, size);
}

std::uint32_t block_header_bytes(std::uint32_t flag) { return flag != block_stored ? 8 : 4; }
