// An entry's data read from its block in pieces of bounded size, so that an
// entry of any size takes a fixed amount of memory: a stored block's bytes
// as they are read, a deflated block's stream inflated as it is read and
// checked as inflate_buffer checks a whole one (exactly the entry's size,
// its Adler-32 value, no preset dictionary).
//
// Other threads may read the same file between two pieces: every read
// seeks to the stream's own position first, holding the monitor that the
// caller gives for the file.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>

#include "pak/reader.h"
#include "pak/stream_inflater.h"
#include "platform/platform.h"

class BlockStream {
public:
    // The stream bytes read at one turn at the file.
    static constexpr std::uint32_t input_bytes = 512 * 1024;

    BlockStream() = default;
    ~BlockStream() { free_stream_inflater(inflater_); }
    BlockStream(const BlockStream&) = delete;
    BlockStream& operator=(const BlockStream&) = delete;

    // Takes the memory that streaming needs, once; false when there is none.
    bool make_ready();
    // Gives that memory back; make_ready takes it again.
    void let_go();

    // Starts the data of an entry of `size` bytes whose block `block` (from
    // ArchiveReader::check_entry_block, without a stop or a data error)
    // lies in `file`.
    void begin(platform::File* file, std::uint32_t size, const ArchiveReader::ReadBlock& block);

    // What one piece gave: `length` bytes of data, then `done` once the
    // data is complete and checked, or the data error or the stop that ends
    // it.
    struct Piece {
        std::uint32_t length = 0;
        bool done = false;
        ReaderStop stop = ReaderStop::None;
        std::optional<DataError> data_error;
    };
    // Writes up to `room` (at least 1) bytes of the data to `out`, reading
    // the file while holding `file_lock` (when not nullptr).
    Piece next(std::uint8_t* out, std::uint32_t room, platform::Monitor* file_lock);

    std::uint32_t produced() const { return produced_; }

private:
    enum class Refill { Read, FileEnded, ReadError };
    Refill refill(platform::Monitor* file_lock);
    Piece next_stored(std::uint8_t* out, std::uint32_t room, platform::Monitor* file_lock);

    platform::File* file_ = nullptr;
    std::int64_t position_ = 0;  // the next stream byte in the file
    std::uint32_t unread_ = 0;   // stream bytes not read yet
    bool deflated_ = false;
    std::uint32_t size_ = 0;
    std::uint32_t produced_ = 0;
    std::unique_ptr<std::uint8_t[]> input_;
    std::uint32_t input_begin_ = 0;
    std::uint32_t input_end_ = 0;
    StreamInflater* inflater_ = nullptr;
};
