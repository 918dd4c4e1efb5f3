// The block headers of every entry, read at their offsets past the file's
// buffer: through it, each header far from the last would fill the whole
// buffer. One read takes the header at hand with those of the entries after
// it that begin within `span` bytes after it.
#pragma once

#include <cstddef>
#include <cstdint>

#include "pak/block_claims.h"
#include "platform/platform.h"

class NearbyHeaders {
public:
    static constexpr std::int64_t span = 16 * 1024;

    // The headers of `file`, `length` bytes long.
    NearbyHeaders(platform::File* file, std::int64_t length) : file_(file), length_(length) {}

    // Points `fields` at the 8 bytes at the offset of entry `index` (in
    // `places`, `count` of them, each entry's offset as `start`), or at 4
    // where the file ends before 8 and the block is stored, or at nullptr
    // when fewer than the header's bytes lie there; false on a read error.
    bool read(const BlockExtent* places, std::size_t count, std::size_t index, const std::uint8_t*& fields);

private:
    platform::File* file_;
    std::int64_t length_;
    std::int64_t start_ = 0;  // where the bytes held begin in the file
    std::int64_t held_ = 0;
    std::uint8_t bytes_[span];
};
