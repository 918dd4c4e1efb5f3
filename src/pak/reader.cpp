#include "pak/reader.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>

#include "pak/block_claims.h"
#include "pak/format.h"
#include "pak/nearby_headers.h"

namespace {

enum class Fill { Whole, FileEnded, ReadError };

// Reads exactly `length` bytes.
Fill read_whole(platform::File* file, void* buffer, std::size_t length) {
    const std::size_t read = platform::file_read(file, buffer, length);
    if (platform::file_error(file)) return Fill::ReadError;
    return read == length ? Fill::Whole : Fill::FileEnded;
}

Recognition unrecognized_or_stop(Fill fill, Recognition reason) {
    return fill == Fill::ReadError ? Recognition::ReadError : reason;
}

constexpr const char* block_outside = "the block lies outside the archive";

// Reads the directory's records, `count` of them, each with a name of 0 to
// 259 bytes, from the file (standing at the directory's start) into
// `image` (room for `room` bytes), a piece at a time while they are walked:
// only the records are read, however far the first block lies beyond
// them. Their length, or -1 when they do not all fit within `room`.
std::int64_t load_records(platform::File* file, std::uint8_t* image, std::int64_t room, std::int32_t count,
                          Fill& fill) {
    constexpr std::int64_t piece = 64 * 1024;
    std::int64_t loaded = 0;
    std::int64_t cursor = 0;
    // Reads on up to `end` bytes of the image; false when they are not there.
    const auto load_up_to = [&](std::int64_t end) {
        if (end > room) return false;
        while (loaded < end) {
            const std::int64_t wanted = std::min(room - loaded, std::max(end - loaded, piece));
            fill = read_whole(file, image + loaded, static_cast<std::size_t>(wanted));
            if (fill != Fill::Whole) return false;
            loaded += wanted;
        }
        return true;
    };
    fill = Fill::Whole;
    for (std::int32_t index = 0; index < count; ++index) {
        if (!load_up_to(cursor + 4)) return -1;
        const auto name_len = static_cast<std::int32_t>(read_le32(image + cursor));
        if (name_len < 0 || name_len > max_name_len) return -1;
        if (!load_up_to(cursor + entry_fixed_bytes + name_len)) return -1;
        cursor += entry_fixed_bytes + name_len;
    }
    return cursor;
}

// What the block header at `offset`, of an entry of `size` bytes, in a
// file of `length` bytes, says from its bytes there: the flag, and for a
// deflated block the stream's length after it (`fields` holds 8 bytes, or 4
// for a stored block).
BlockHeader block_header_from(std::int32_t offset, std::int32_t size, const std::uint8_t* fields, std::int64_t length) {
    BlockHeader block;
    block.flag = read_le32(fields);
    std::int64_t header_length = 4;
    if (block.flag != block_stored) {
        block.stored_length = read_le32(fields + 4);
        header_length = 8;
    } else {
        if (size < 0) return block;
        block.stored_length = static_cast<std::uint32_t>(size);
    }
    block.inside_archive = std::int64_t{offset} + header_length + block.stored_length <= length;
    return block;
}

}  // namespace

Recognition ArchiveReader::recognize_archive() {
    directory_.reset();
    directory_size_ = 0;
    directory_end_ = 0;
    entry_count_ = 0;
    rewind_directory();
    shared_blocks_.reset();
    stream_lengths_.reset();
    shared_blocks_known_ = false;
    length_ = platform::file_length(file_);

    std::uint8_t header[header_bytes];
    Fill fill = read_whole(file_, header, sizeof header);
    if (fill != Fill::Whole) return unrecognized_or_stop(fill, Recognition::CutShort);
    const std::uint32_t magic = read_le32(header);
    const std::uint32_t reserved = read_le32(header + 4);
    const auto count = static_cast<std::int32_t>(read_le32(header + 8));
    if (magic != pak_magic || reserved != 0) return Recognition::NotPak;
    // An emptied archive is removed, never written: a count below 1 would
    // hide every entry, and an update would drop them all.
    if (count < 1) return Recognition::BadCount;

    // The first record tells where the directory ends: its data block follows
    // the last record.
    std::uint8_t field[4];
    fill = read_whole(file_, field, 4);
    if (fill != Fill::Whole) return unrecognized_or_stop(fill, Recognition::CutShort);
    const auto name_len = static_cast<std::int32_t>(read_le32(field));
    if (name_len < 0 || name_len > max_name_len) return Recognition::BadFirstRecord;
    char name[max_name_len];
    fill = read_whole(file_, name, static_cast<std::size_t>(name_len));
    if (fill != Fill::Whole) return unrecognized_or_stop(fill, Recognition::CutShort);
    std::uint8_t fields[8];
    fill = read_whole(file_, fields, 8);
    if (fill != Fill::Whole) return unrecognized_or_stop(fill, Recognition::CutShort);
    const auto first_offset = static_cast<std::int32_t>(read_le32(fields + 4));
    if (first_offset < header_bytes || first_offset > length_) return Recognition::BadFirstRecord;
    if (count > max_entry_count) return Recognition::TooManyEntries;

    // The records take at most this much; what lies between them and the
    // first block is never decoded, and is not read. Pages of the image
    // that the records do not reach are never touched.
    const std::int64_t room =
        std::min<std::int64_t>(first_offset - header_bytes, std::int64_t{count} * (entry_fixed_bytes + max_name_len));
    std::unique_ptr<std::uint8_t[]> image(new (std::nothrow) std::uint8_t[static_cast<std::size_t>(room)]);
    if (!image) return Recognition::OutOfMemory;
    if (!platform::file_seek(file_, header_bytes)) return Recognition::ReadError;
    const std::int64_t records = load_records(file_, image.get(), room, count, fill);
    if (fill == Fill::ReadError) return Recognition::ReadError;
    if (records < 0) return Recognition::DamagedDirectory;
    directory_ = std::move(image);
    directory_size_ = static_cast<std::int32_t>(records);
    directory_end_ = first_offset;
    entry_count_ = count;
    return Recognition::Recognized;
}

void ArchiveReader::let_records_go() {
    rewind_directory();
    if (!directory_) return;
    records_fingerprint_ = bytes_fingerprint(directory_.get(), static_cast<std::size_t>(directory_size_));
    directory_.reset();
}

ReaderStop ArchiveReader::reload_records() {
    rewind_directory();
    if (directory_) return ReaderStop::None;
    const auto length = static_cast<std::size_t>(directory_size_);
    std::unique_ptr<std::uint8_t[]> image(new (std::nothrow) std::uint8_t[length]);
    if (!image) return ReaderStop::OutOfMemory;
    // Read past the file's buffer, which may still hold some of the records
    // as they were: what the file holds now is what counts.
    const std::size_t read = platform::file_read_at(file_, header_bytes, image.get(), length);
    if (platform::file_error(file_) || read != length || bytes_fingerprint(image.get(), length) != records_fingerprint_)
        return ReaderStop::ReadError;
    directory_ = std::move(image);
    return ReaderStop::None;
}

PakEntry ArchiveReader::next_entry() {
    PakEntry entry = entry_at(walked_++, cursor_);
    if (entry.stored_name != nullptr) cursor_ = static_cast<std::int32_t>(cursor_ + entry_fixed_bytes + entry.name_len);
    return entry;
}

PakEntry ArchiveReader::entry_at(std::int32_t index, std::int32_t record_position) const {
    PakEntry entry;
    entry.index = index;
    entry.record = record_position;
    const std::int64_t cursor = record_position;
    if (!directory_ || cursor < 0 || cursor + entry_fixed_bytes > directory_size_) return entry;
    const std::uint8_t* record = directory_.get() + cursor;
    const auto name_len = static_cast<std::int32_t>(read_le32(record));
    if (name_len < 0 || name_len > max_name_len || cursor + entry_fixed_bytes + name_len > directory_size_)
        return entry;
    const auto length = static_cast<std::size_t>(name_len);
    entry.name_len = name_len;
    entry.stored_name = reinterpret_cast<const char*>(record + 4);
    const void* zero = std::memchr(record + 4, 0, length);
    const std::size_t copied =
        zero != nullptr ? static_cast<std::size_t>(static_cast<const std::uint8_t*>(zero) - (record + 4)) : length;
    std::memcpy(entry.name.data(), record + 4, copied);
    platform::oem_to_ansi(entry.name.data(), copied);
    entry.size = static_cast<std::int32_t>(read_le32(record + 4 + length));
    entry.offset = static_cast<std::int32_t>(read_le32(record + 8 + length));
    return entry;
}

BlockHeader ArchiveReader::read_block_header(const PakEntry& entry) {
    BlockHeader block;
    const std::int32_t offset = entry.offset;
    if (offset < 0 || std::int64_t{offset} + 4 > length_) return block;
    if (!platform::file_seek(file_, offset)) {
        block.read_error = platform::file_error(file_);
        return block;
    }
    std::uint8_t fields[8];
    BlockRead read = read_block_bytes(file_, fields, 4);
    if (read == BlockRead::Complete && read_le32(fields) != block_stored) read = read_block_bytes(file_, fields + 4, 4);
    if (read != BlockRead::Complete) {
        block.read_error = read == BlockRead::ReadError;
        return block;
    }
    return block_header_from(offset, entry.size, fields, length_);
}

BlockMethod ArchiveReader::read_block_method(const PakEntry& entry) {
    BlockMethod method;
    const BlockHeader block = read_block_header(entry);
    method.read_error = block.read_error;
    method.inside_archive = block.inside_archive;
    if (!block.inside_archive) return method;
    method.deflated = block.flag != block_stored;
    method.packed_length = block.stored_length;
    if (!method.deflated || block.stored_length < 2) return method;
    // The file stands right after the block header.
    std::uint8_t header[2];
    const BlockRead read = read_block_bytes(file_, header, 2);
    if (read != BlockRead::Complete) {
        method.read_error = read == BlockRead::ReadError;
        return method;
    }
    // A zlib header: method 8 (deflate) in the low half of the first byte,
    // both bytes together a multiple of 31, the level in the top two bits
    // of the second.
    const unsigned pair = static_cast<unsigned>(header[0]) << 8 | header[1];
    if ((header[0] & 0x0F) == 8 && pair % 31 == 0) method.stream_level = header[1] >> 6;
    return method;
}

ReaderStop ArchiveReader::find_shared_blocks() {
    shared_blocks_known_ = true;
    const auto count = static_cast<std::size_t>(entry_count_ > 0 ? entry_count_ : 0);
    shared_blocks_.reset(new (std::nothrow) bool[count]());
    stream_lengths_.reset(new (std::nothrow) std::uint32_t[count]());
    std::unique_ptr<BlockExtent[]> extents(new (std::nothrow) BlockExtent[count]);
    if (!shared_blocks_ || !stream_lengths_ || !extents) return ReaderStop::OutOfMemory;
    // Each entry's offset and size first, in the extent's place: the reads of
    // the headers then take in those that lie close after each one.
    const std::int32_t resume_cursor = cursor_;
    const std::int32_t resume_walked = walked_;
    rewind_directory();
    for (std::size_t index = 0; index < count; ++index) {
        const PakEntry entry = next_entry();
        extents[index] = {entry.offset, entry.size};
    }
    cursor_ = resume_cursor;
    walked_ = resume_walked;
    NearbyHeaders headers(file_, length_);
    for (std::size_t index = 0; index < count; ++index) {
        const auto offset = static_cast<std::int32_t>(extents[index].start);
        const auto size = static_cast<std::int32_t>(extents[index].end);
        const std::uint8_t* fields = nullptr;
        if (!headers.read(extents.get(), count, index, fields)) return ReaderStop::ReadError;
        extents[index] = {};
        if (fields == nullptr) continue;
        const BlockHeader block = block_header_from(offset, size, fields, length_);
        if (!block.inside_archive) continue;
        extents[index] = {offset, offset + std::int64_t{block_header_bytes(block.flag)} + block.stored_length};
        if (block.flag != block_stored) stream_lengths_[index] = block.stored_length;
    }
    if (!mark_shared_blocks(extents.get(), count, directory_end_, shared_blocks_.get())) return ReaderStop::OutOfMemory;
    return ReaderStop::None;
}

ReaderStop ArchiveReader::prepare_loading() { return shared_blocks_known_ ? ReaderStop::None : find_shared_blocks(); }

std::uint64_t ArchiveReader::stream_bytes(std::int32_t index) const {
    if (!stream_lengths_ || index < 0 || index >= entry_count_) return 0;
    return stream_lengths_[static_cast<std::size_t>(index)];
}

ArchiveReader::ReadBlock ArchiveReader::check_entry_block(const PakEntry& entry) {
    ReadBlock loaded;
    if (entry.size < 0) {
        loaded.data_error = DataError{"the entry's size is negative"};
        return loaded;
    }
    if (!shared_blocks_known_) {
        loaded.stop = find_shared_blocks();
        if (loaded.stop != ReaderStop::None) return loaded;
    }
    if (entry.index >= 0 && entry.index < entry_count_ && shared_blocks_[static_cast<std::size_t>(entry.index)]) {
        loaded.data_error = DataError{"the block shares bytes with the directory or an earlier entry's block"};
        return loaded;
    }
    const BlockHeader block = read_block_header(entry);
    if (block.read_error) {
        loaded.stop = ReaderStop::ReadError;
        return loaded;
    }
    if (!block.inside_archive) {
        loaded.data_error = DataError{block_outside};
        return loaded;
    }
    if (block.flag != block_stored && !may_inflate_to(block.stored_length, entry.size)) {
        loaded.data_error = DataError{"the stream is too short to give the entry's size"};
        return loaded;
    }
    loaded.deflated = block.flag != block_stored;
    loaded.stream_length = block.stored_length;
    loaded.data_position = std::int64_t{entry.offset} + block_header_bytes(block.flag);
    return loaded;
}

ArchiveReader::ReadBlock ArchiveReader::read_entry_block(const PakEntry& entry, Buffers& buffers,
                                                         std::atomic<std::uint64_t>* progress) {
    // The block is checked against the file before its buffers are
    // allocated, so a damaged directory cannot make the reader ask for
    // memory that the file could never fill.
    ReadBlock loaded = check_entry_block(entry);
    if (loaded.stop != ReaderStop::None || loaded.data_error) return loaded;
    const auto size = static_cast<std::uint32_t>(entry.size);
    if (!ensure_buffer_room(buffers.data, buffers.data_room, size) ||
        (loaded.deflated && !ensure_buffer_room(buffers.stream, buffers.stream_room, loaded.stream_length))) {
        loaded.out_of_memory = true;
        buffers = Buffers{};
        return loaded;
    }
    std::uint8_t* target = loaded.deflated ? buffers.stream.get() : buffers.data.get();
    const BlockRead read = read_block_bytes(file_, target, loaded.stream_length, progress, size);
    if (read == BlockRead::ReadError) loaded.stop = ReaderStop::ReadError;
    if (read == BlockRead::FileEnded) loaded.data_error = DataError{block_outside};
    return loaded;
}

std::optional<DataError> ArchiveReader::unpack_entry_block(const PakEntry& entry, ReadBlock& block, Buffers& buffers) {
    if (block.stop != ReaderStop::None || block.out_of_memory || block.data_error || !block.deflated)
        return block.data_error;
    std::optional<DataError> error = unpack_block(buffers.stream.get(), block.stream_length, buffers.data.get(),
                                                  static_cast<std::uint32_t>(entry.size));
    if (error && inflater_had_no_memory(*error)) {
        block.out_of_memory = true;
        buffers = Buffers{};
        return std::nullopt;
    }
    return error;
}

EntryData ArchiveReader::load_entry_data(const PakEntry& entry, std::atomic<std::uint64_t>* progress) {
    EntryData data;
    ReadBlock block = read_entry_block(entry, buffers_, progress);
    data.stop = block.stop;
    data.data_error = unpack_entry_block(entry, block, buffers_);
    data.out_of_memory = block.out_of_memory;
    if (data.stop != ReaderStop::None || data.out_of_memory || data.data_error) return data;
    data.bytes = std::move(buffers_.data);
    lent_data_room_ = buffers_.data_room;
    buffers_.data_room = 0;
    return data;
}

void ArchiveReader::recycle(EntryData& data) {
    if (!data.bytes) return;
    buffers_.data = std::move(data.bytes);
    buffers_.data_room = lent_data_room_;
    lent_data_room_ = 0;
}

BlockRead read_block_bytes(platform::File* file, std::uint8_t* buffer, std::uint32_t length,
                           std::atomic<std::uint64_t>* progress, std::uint64_t progress_units) {
    if (progress == nullptr) {
        const std::size_t read = platform::file_read(file, buffer, length);
        if (platform::file_error(file)) return BlockRead::ReadError;
        return read == length ? BlockRead::Complete : BlockRead::FileEnded;
    }
    constexpr std::uint32_t piece = 8u << 20;
    std::uint32_t done = 0;
    while (done < length) {
        const std::uint32_t wanted = length - done < piece ? length - done : piece;
        const std::size_t read = platform::file_read(file, buffer + done, wanted);
        if (platform::file_error(file)) return BlockRead::ReadError;
        done += static_cast<std::uint32_t>(read);
        progress->store(std::uint64_t{done} * progress_units / length, std::memory_order_relaxed);
        if (read < wanted) return BlockRead::FileEnded;
    }
    return BlockRead::Complete;
}
