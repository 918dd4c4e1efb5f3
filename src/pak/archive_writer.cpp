/*
 * Writes an archive through a seekable file: the header and directory records at offset 0, then
 * data blocks, each write first checked by room_for against max_archive_offset. begin_block stores
 * where each block starts in block_offset_; finish_block uses it to seek back and fill in a
 * deflated stream's length, and take_back_block cuts the file there. A deflated block in pieces
 * goes begin_stream, then add_piece calls in order, then finish_block, and streaming_ tells
 * finish_block whether a trailer and a length are owed. Outcomes come from the file's error
 * indicator, read after the writes rather than after each one.
 */
#include "pak/archive_writer.h"

#include <array>

#include "pak/codec.h"

namespace {

// A deflated block's header: its flag, then the stream's length.
constexpr std::int64_t stream_length_field = 4;
// The length field sits 4 bytes into a block, after the flag; the two zlib header bytes follow the
// 8-byte block header in begin_stream.
constexpr std::uint32_t stream_header_bytes = 2;

}  // namespace

WriteOutcome ArchiveWriter::checked() const {
    // Single writes return nothing here, so every outcome rests on this one look at the file's
    // error indicator.
    return platform::file_error(file_) ? WriteOutcome::WriteError : WriteOutcome::Written;
}

WriteOutcome ArchiveWriter::room_for(std::int64_t bytes) const {
    const std::int64_t position = platform::file_tell(file_);
    if (position < 0) return WriteOutcome::WriteError;
    // A failed tell is a write error. Only the end the write would reach is compared, so a write
    // ending exactly at max_archive_offset still fits.
    return position + bytes > max_archive_offset ? WriteOutcome::PastFormatLimit : WriteOutcome::Written;
}

WriteOutcome ArchiveWriter::begin_directory(std::int32_t count) {
    // The header always lands at offset 0, whatever was written before; its second field is
    // written as 0.
    if (!platform::file_seek(file_, 0)) return WriteOutcome::WriteError;
    std::uint8_t header[header_bytes];
    write_le32(header, pak_magic);
    write_le32(header + 4, 0);
    write_le32(header + 8, static_cast<std::uint32_t>(count));
    platform::file_write(file_, header, sizeof header);
    return checked();
}

void ArchiveWriter::write_record(const char* stored_name, std::int32_t name_len, std::uint32_t size,
                                 std::uint32_t offset) {
    std::uint8_t field[4];
    write_le32(field, static_cast<std::uint32_t>(name_len));
    platform::file_write(file_, field, sizeof field);
    // Each record is the name's length, the name's bytes (none when the length is 0 or less), the
    // size and the offset, each four bytes little-endian; failures show only at end_directory.
    if (name_len > 0) platform::file_write(file_, stored_name, static_cast<std::size_t>(name_len));
    write_le32(field, size);
    platform::file_write(file_, field, sizeof field);
    write_le32(field, offset);
    platform::file_write(file_, field, sizeof field);
}

WriteOutcome ArchiveWriter::end_directory() { return checked(); }

WriteOutcome ArchiveWriter::begin_block(const std::uint8_t* header, std::uint32_t length) {
    const WriteOutcome room = room_for(length);
    if (room != WriteOutcome::Written) return room;
    // Taken only after the room check, so a refused block leaves block_offset_ at the previous
    // block.
    block_offset_ = platform::file_tell(file_);
    platform::file_write(file_, header, length);
    return checked();
}

WriteOutcome ArchiveWriter::write_block(std::uint32_t flag, const std::uint8_t* bytes, std::uint32_t length) {
    // Header and bytes are checked together before anything is written, so PastFormatLimit leaves
    // the file untouched; a deflated flag with 100 bytes asks for 108.
    const WriteOutcome room = room_for(block_header_bytes(flag) + std::int64_t{length});
    if (room != WriteOutcome::Written) return room;
    std::uint8_t header[8];
    write_le32(header, flag);
    write_le32(header + 4, length);
    streaming_ = false;
    const WriteOutcome begun = begin_block(header, block_header_bytes(flag));
    if (begun != WriteOutcome::Written) return begun;
    return add_bytes(bytes, length);
}

WriteOutcome ArchiveWriter::begin_stored_block() {
    std::uint8_t header[4];
    write_le32(header, block_stored);
    streaming_ = false;
    return begin_block(header, sizeof header);
}

WriteOutcome ArchiveWriter::begin_stream(int level) {
    std::uint8_t header[8 + stream_header_bytes];
    write_le32(header, block_deflated);
    // finish_block seeks back and overwrites this 0 with the real length.
    write_le32(header + 4, 0);  // the stream's length, once it is known
    const std::array<std::uint8_t, 2> stream_header = zlib_stream_header(level);
    header[8] = stream_header[0];
    header[9] = stream_header[1];
    streaming_ = true;
    // Reset so the trailer joins only this stream's pieces.
    adler_ = PiecedAdler{};
    return begin_block(header, sizeof header);
}

WriteOutcome ArchiveWriter::add_bytes(const std::uint8_t* bytes, std::uint32_t length) {
    const WriteOutcome room = room_for(length);
    if (room != WriteOutcome::Written) return room;
    if (length > 0) platform::file_write(file_, bytes, length);
    return checked();
}

WriteOutcome ArchiveWriter::add_piece(const std::uint8_t* bytes, std::uint32_t length, std::uint32_t adler,
                                      std::uint32_t plain_length) {
    // The trailer must fit after the piece as well.
    const WriteOutcome room = room_for(std::int64_t{length} + 4);
    if (room != WriteOutcome::Written) return room;
    adler_.add_piece(adler, plain_length);
    return add_bytes(bytes, length);
}

WriteOutcome ArchiveWriter::finish_block() {
    // A stored or whole block has no trailer or length left to write.
    if (!streaming_) return checked();
    streaming_ = false;
    const std::array<std::uint8_t, 4> trailer = adler_.trailer();
    const WriteOutcome added = add_bytes(trailer.data(), static_cast<std::uint32_t>(trailer.size()));
    if (added != WriteOutcome::Written) return added;
    const std::int64_t end = platform::file_tell(file_);
    if (end < 0 || !platform::file_seek(file_, block_offset_ + stream_length_field)) return WriteOutcome::WriteError;
    std::uint8_t length[4];
    // The length counts everything after the 8-byte block header: the 2 zlib header bytes, the
    // pieces and the 4-byte trailer. A block at 1000 ending at 1114 gets 106.
    write_le32(length, static_cast<std::uint32_t>(end - block_offset_ - block_header_bytes(block_deflated)));
    platform::file_write(file_, length, sizeof length);
    // Back to the end, so the next block follows this one.
    if (!platform::file_seek(file_, end)) return WriteOutcome::WriteError;
    return checked();
}

WriteOutcome ArchiveWriter::take_back_block() {
    streaming_ = false;
    if (block_offset_ < 0 || !platform::file_truncate(file_, block_offset_) ||
        !platform::file_seek(file_, block_offset_))
        return WriteOutcome::WriteError;
    return checked();
}
