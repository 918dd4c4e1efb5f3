/*
 * Checks a byte string against the archive layout and returns a short reason for the first rule it
 * breaks, or an empty string when it breaks none. It reads the header, then each directory entry
 * into `entries` (name and size), then each entry's block in directory order, adding its flag,
 * stored length and where the stored bytes start. Blocks must follow the directory and each other
 * with no gap, and the last must end the archive exactly. On a failure, `entries` keeps what was
 * read so far.
 */
#include "archive_check.h"

#include "pak/format.h"

namespace harness {

namespace {

bool read_u32(const std::vector<std::uint8_t>& bytes, std::size_t at, std::uint32_t& value) {
    // Testing at against the size first keeps size - at from wrapping around.
    if (at > bytes.size() || bytes.size() - at < 4) return false;
    value = read_le32(bytes.data() + at);
    return true;
}

}  // namespace

std::string format_violation(const std::vector<std::uint8_t>& archive, std::vector<CheckedEntry>& entries) {
    entries.clear();
    std::uint32_t magic = 0, reserved = 0, count = 0;
    if (!read_u32(archive, 0, magic) || !read_u32(archive, 4, reserved) || !read_u32(archive, 8, count))
        return "shorter than a header";
    if (magic != pak_magic || reserved != 0) return "header";
    // The count is taken as signed, so 0 and every value from 0x80000000 up are refused.
    if (static_cast<std::int32_t>(count) < 1) return "count below 1";

    std::size_t position = header_bytes;
    std::vector<std::uint32_t> offsets;
    for (std::uint32_t index = 0; index < count; ++index) {
        std::uint32_t name_len = 0, size = 0, offset = 0;
        if (!read_u32(archive, position, name_len)) return "directory cut short";
        if (static_cast<std::int32_t>(name_len) < 0 || name_len > static_cast<std::uint32_t>(max_name_len))
            return "name length";
        // The read above proved position + 4 fits, so this subtraction cannot wrap. The name
        // starts 4 bytes in; with name_len 3, size sits at position + 7 and offset at position +
        // 11.
        if (archive.size() - position < entry_fixed_bytes + std::size_t{name_len}) return "directory cut short";
        CheckedEntry entry;
        entry.name.assign(reinterpret_cast<const char*>(archive.data()) + position + 4, name_len);
        read_u32(archive, position + 4 + name_len, size);
        read_u32(archive, position + 8 + name_len, offset);
        entry.size = static_cast<std::int32_t>(size);
        entries.push_back(entry);
        offsets.push_back(offset);
        position += entry_fixed_bytes + name_len;
    }
    for (std::size_t index = 0; index < entries.size(); ++index) {
        CheckedEntry& entry = entries[index];
        // Each block must start exactly where the directory or the previous block ended.
        if (offsets[index] != position) return "block of entry " + std::to_string(index) + " misplaced";
        if (!read_u32(archive, position, entry.flag)) return "block header cut short";
        std::size_t header = 4;
        if (entry.flag != block_stored) {
            if (!read_u32(archive, position + 4, entry.stored_length)) return "block header cut short";
            header = 8;
        } else {
            // A stored block has no length field of its own: its length is the entry's size.
            if (entry.size < 0) return "stored block with a negative size";
            entry.stored_length = static_cast<std::uint32_t>(entry.size);
        }
        entry.stored_at = position + header;
        // The header bytes were just read, so position + header fits and the subtraction cannot
        // wrap.
        if (archive.size() - position - header < entry.stored_length) return "block cut short";
        position = entry.stored_at + entry.stored_length;
    }
    if (position != archive.size()) return "bytes after the last block";
    if (position > static_cast<std::size_t>(max_archive_offset)) return "larger than the format holds";
    return "";
}

}  // namespace harness
