// The layout of a PAK archive: a 12-byte header, the directory of entries,
// then one data block per entry. All integers are 32-bit little-endian.
#pragma once

#include <cstddef>
#include <cstdint>

constexpr std::uint32_t pak_magic = 0x204B4150;  // "PAK "
constexpr std::int32_t header_bytes = 12;
constexpr std::int32_t entry_fixed_bytes = 12;     // name_len, size and offset
constexpr std::int32_t max_name_len = 259;         // what a reader accepts
constexpr std::int32_t max_stored_name_len = 255;  // what the writer stores
// The most entries an archive holds: an update never writes more, and a
// reader takes no more, so that the directory and the tables of its entries
// stay bounded.
constexpr std::int32_t max_entry_count = 65600;
constexpr std::int64_t max_archive_offset = 0x7FFFFFFF;

constexpr std::uint32_t block_stored = 0;
constexpr std::uint32_t block_deflated = 1;

struct PakHeader {
    std::uint32_t magic = 0;  // pak_magic in every header that is written
    std::uint32_t reserved = 0;
    std::int32_t count = 0;
};

inline std::uint32_t read_le32(const std::uint8_t* bytes) {
    return static_cast<std::uint32_t>(bytes[0]) | static_cast<std::uint32_t>(bytes[1]) << 8 |
           static_cast<std::uint32_t>(bytes[2]) << 16 | static_cast<std::uint32_t>(bytes[3]) << 24;
}

inline void write_le32(std::uint8_t* bytes, std::uint32_t value) {
    bytes[0] = static_cast<std::uint8_t>(value);
    bytes[1] = static_cast<std::uint8_t>(value >> 8);
    bytes[2] = static_cast<std::uint8_t>(value >> 16);
    bytes[3] = static_cast<std::uint8_t>(value >> 24);
}
