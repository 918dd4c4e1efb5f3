// Reading an archive: recognizing it, walking its directory and loading one
// entry's data. Nothing here prints or ends the run: every outcome is
// returned for the command to report.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>

#include "pak/codec.h"
#include "pak/format.h"
#include "platform/platform.h"

// A failure that stops the run rather than marking one entry.
enum class ReaderStop {
    None,
    ReadError,    // the archive file could not be read
    OutOfMemory,  // no memory for the tables of the archive's blocks
};

// Whether a file is an archive, and why not.
enum class Recognition {
    Recognized,
    CutShort,          // the file ends within the header or the first record
    NotPak,            // the header's magic or reserved field is wrong
    BadCount,          // the header counts fewer than one entry: no program writes that, so it is damage
    TooManyEntries,    // the header counts more than max_entry_count entries, which no update writes
    BadFirstRecord,    // the first record's name length or offset is impossible
    DamagedDirectory,  // the directory does not hold every record whole
    ReadError,
    OutOfMemory,
};

// One record of the directory.
struct PakEntry {
    std::int32_t name_len = 0;
    std::array<char, max_name_len + 1> name{};  // ANSI, cut at a zero byte, NUL-terminated
    const char* stored_name = nullptr;          // the `name_len` bytes as the directory holds them
    std::int32_t size = 0;
    std::int32_t offset = 0;
    std::int32_t index = 0;   // the entry's place in the walk, from 0
    std::int32_t record = 0;  // where its record begins in the directory image
};

// What a block header at an entry's offset says.
struct BlockHeader {
    bool inside_archive = false;  // the whole block lies within the file
    bool read_error = false;
    std::uint32_t flag = 0;
    std::uint32_t stored_length = 0;  // bytes after the header
};

// How an entry's block is stored, for a detailed listing.
struct BlockMethod {
    bool read_error = false;
    bool inside_archive = false;  // the whole block lies within the file
    bool deflated = false;
    std::uint32_t packed_length = 0;  // bytes after the block header
    // The compression level the stream's header names (0 fastest to
    // 3 maximum), or -1 when the stream does not begin with such a header.
    int stream_level = -1;
};

// An entry's data: `size` bytes, or the data error (and no bytes), or no
// memory for this entry (and no bytes), or a stop.
struct EntryData {
    ReaderStop stop = ReaderStop::None;
    std::optional<DataError> data_error;
    bool out_of_memory = false;
    std::unique_ptr<std::uint8_t[]> bytes;
};

// An archive open for reading: its file (not owned; whoever opened it
// closes it), its length, its directory image and the cursor of a walk.
class ArchiveReader {
public:
    explicit ArchiveReader(platform::File* file) : file_(file) {}

    // Checks the header of the file (open at its start) and loads the
    // directory's records, all of them and nothing after them. A file whose
    // directory does not hold `entry_count` whole records is not recognized.
    Recognition recognize_archive();

    std::int32_t entry_count() const { return entry_count_; }
    // The bytes of the directory held in memory: its records.
    std::int32_t directory_bytes() const { return directory_size_; }
    platform::File* file() const { return file_; }

    // An update does not walk the directory while it packs its files: the
    // records may go meanwhile, so that the largest directory and the
    // packers need not fit in memory together. reload_records reads them
    // again: a read error also when they are no longer the bytes that were
    // let go (the file changed). Either way the walk starts again.
    void let_records_go();
    ReaderStop reload_records();
    bool records_held() const { return directory_ != nullptr; }

    void rewind_directory() {
        cursor_ = 0;
        walked_ = 0;
    }
    // Decodes the record at the cursor (name converted to the ANSI code page)
    // and moves the cursor past it. A walk past the records that `recognize_archive`
    // checked gets an empty entry.
    PakEntry next_entry();
    // Decodes again the record of entry `index` that a walk found at
    // `record` (PakEntry::record), without moving the cursor.
    PakEntry entry_at(std::int32_t index, std::int32_t record) const;

    // Seeks to the entry's block and reads its header. A block that would run
    // past the end of the file is reported as not inside it.
    BlockHeader read_block_header(const PakEntry& entry);
    // Reads the entry's block header and, for a deflated block, the two
    // bytes of its stream's header; nothing else of the block.
    BlockMethod read_block_method(const PakEntry& entry);

    // Reads and unpacks the entry's data. A negative size, a block outside
    // the file, a block that begins inside the directory or shares bytes with
    // the block of an earlier entry that is not such itself (see
    // pak/block_claims.h), a size that the stream cannot give, and a bad
    // stream are data errors.
    // With `progress`, the share of the block read so far is kept there,
    // in units of the entry's size, for a meter on another thread.
    EntryData load_entry_data(const PakEntry& entry, std::atomic<std::uint64_t>* progress = nullptr);
    // Takes back the buffer of data that load_entry_data gave, for the next
    // entry: the reader then holds at most the largest entry's data and the
    // largest stream, instead of fresh memory for every entry.
    void recycle(EntryData& data);

    // Load_entry_data in two steps, for loading on more than one thread:
    // reading the block into buffers the caller keeps, which uses the file,
    // and unpacking it, which any thread may do. prepare_loading, called
    // once before, reads what the first load would read first (every block's
    // header); a stop it returns is the first load's.
    ReaderStop prepare_loading();
    // The stream that loading entry `index` holds in memory besides its data,
    // as prepare_loading found the block: a deflated block's length, 0 for a
    // stored block or one outside the file.
    std::uint64_t stream_bytes(std::int32_t index) const;
    struct Buffers {
        std::unique_ptr<std::uint8_t[]> data;
        std::uint32_t data_room = 0;
        std::unique_ptr<std::uint8_t[]> stream;
        std::uint32_t stream_room = 0;
    };
    struct ReadBlock {
        ReaderStop stop = ReaderStop::None;
        std::optional<DataError> data_error;
        // No memory for the entry's data or stream; its buffers are let go.
        bool out_of_memory = false;
        bool deflated = false;
        std::uint32_t stream_length = 0;  // the bytes after the block header
        std::int64_t data_position = 0;   // where they begin in the file
    };
    // What read_entry_block checks before it reads the block's bytes: every
    // data error that the directory and the block header show, and a stop.
    // Leaves the file right after the block header.
    ReadBlock check_entry_block(const PakEntry& entry);
    ReadBlock read_entry_block(const PakEntry& entry, Buffers& buffers, std::atomic<std::uint64_t>* progress = nullptr);
    // The data error of the block read into `buffers`; an inflater short of
    // memory marks `block` out of memory instead and lets go the buffers.
    static std::optional<DataError> unpack_entry_block(const PakEntry& entry, ReadBlock& block, Buffers& buffers);

private:
    // Reads the block header of every entry once and marks the entries whose
    // blocks overlap the directory or an earlier entry's block.
    ReaderStop find_shared_blocks();

    platform::File* file_;
    std::int64_t length_ = 0;
    std::int32_t entry_count_ = 0;
    std::int32_t directory_size_ = 0;  // the records' bytes
    std::int32_t directory_end_ = 0;   // where the first block begins: no block may begin before it
    std::unique_ptr<std::uint8_t[]> directory_;
    std::uint64_t records_fingerprint_ = 0;  // of the records let go
    std::int32_t cursor_ = 0;
    std::int32_t walked_ = 0;  // entries the walk has passed
    // One flag and one stream length per entry, found at the first load of
    // the archive's data.
    std::unique_ptr<bool[]> shared_blocks_;
    std::unique_ptr<std::uint32_t[]> stream_lengths_;
    bool shared_blocks_known_ = false;
    // Buffers kept from one entry to the next, and the room of the data
    // buffer while load_entry_data has lent it out.
    Buffers buffers_;
    std::uint32_t lent_data_room_ = 0;
};

// How reading a run of block bytes ended.
enum class BlockRead { Complete, FileEnded, ReadError };

// Reads `length` bytes of a block at the file's position into `buffer`.
// With `progress`, in pieces, keeping there the share read so far in
// `progress_units`.
BlockRead read_block_bytes(platform::File* file, std::uint8_t* buffer, std::uint32_t length,
                           std::atomic<std::uint64_t>* progress = nullptr, std::uint64_t progress_units = 0);
