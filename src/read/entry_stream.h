// The data of one large entry handed to a reading command's action piece by
// piece as it is read and unpacked, so that the entry takes a fixed amount of
// memory whatever its size. Where the process may use more than one
// processor, a thread of the stream's own reads and unpacks the next pieces
// while the action handles one. A read error ends the run; a data error ends
// the data, and the action tells it on the entry's line.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>

#include "pak/block_stream.h"
#include "platform/platform.h"

class EntryStream {
public:
    // The data given at one call of next().
    static constexpr std::uint32_t piece_bytes = stream_inflater_output_bytes;
    // The pieces unpacked ahead of the one handed out, at most.
    static constexpr int pieces_ahead = 2;

    EntryStream() = default;
    ~EntryStream();
    EntryStream(const EntryStream&) = delete;
    EntryStream& operator=(const EntryStream&) = delete;

    // Takes the memory that streaming needs, with a thread that unpacks
    // ahead when `ahead` and there is memory for it; false, holding none,
    // when there is none even for one piece at a time.
    bool make_ready(bool ahead);
    // Starts the data of `size` bytes of the checked block `block` in
    // `file`, read while holding `file_lock` (when not nullptr); the share
    // produced so far goes to `progress`.
    void begin(platform::File* file, std::uint32_t size, const ArchiveReader::ReadBlock& block,
               platform::Monitor* file_lock, std::atomic<std::uint64_t>* progress);

    // The next piece of the data; false once there is none, when the data
    // either came whole and checked or ended with data_error().
    bool next(const std::uint8_t*& bytes, std::uint32_t& length);
    // Reads the rest of the data without handing it out, for its outcome,
    // and gives back the memory of the stream and its thread.
    void drain();
    const std::optional<DataError>& data_error() const { return data_error_; }

private:
    static constexpr int ring = pieces_ahead + 1;
    struct Slot {
        std::unique_ptr<std::uint8_t[]> bytes;
        BlockStream::Piece piece;
    };

    bool holds_pieces(int pieces);
    void let_go();
    BlockStream::Piece next_piece(const std::uint8_t*& bytes);
    BlockStream::Piece unpack_into(Slot& slot);
    static void run_producer(void* self);
    void produce();
    void stop_producer();

    BlockStream block_;
    Slot slots_[ring];
    platform::File* file_ = nullptr;
    platform::Monitor* file_lock_ = nullptr;
    std::atomic<std::uint64_t>* progress_ = nullptr;
    bool ended_ = true;
    std::optional<DataError> data_error_;

    // Unpacking ahead: without a monitor, each piece is unpacked when it is
    // asked for.
    platform::Monitor* monitor_ = nullptr;
    platform::Thread* producer_ = nullptr;
    bool handed_out_ = false;  // a piece is with the action (taking thread only)
    // Guarded by the monitor:
    int produced_ = 0;  // pieces unpacked, in slot produced_ % ring
    int taken_ = 0;     // pieces handed out
    int released_ = 0;  // pieces whose slot is free again
    bool stopping_ = false;
};
