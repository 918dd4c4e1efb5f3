// The data of one large entry handed to a reading command's action piece by
// piece as it is read and unpacked, so that the entry takes a fixed amount of
// memory whatever its size. A read error ends the run; a data error ends the
// data, and the action tells it on the entry's line.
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

    EntryStream() = default;
    EntryStream(const EntryStream&) = delete;
    EntryStream& operator=(const EntryStream&) = delete;

    // Takes the memory that streaming needs, once; false when there is none.
    bool make_ready();
    // Starts the data of `size` bytes of the checked block `block` in
    // `file`, read while holding `file_lock` (when not nullptr); the share
    // produced so far goes to `progress`.
    void begin(platform::File* file, std::uint32_t size, const ArchiveReader::ReadBlock& block,
               platform::Monitor* file_lock, std::atomic<std::uint64_t>* progress);

    // The next piece of the data; false once there is none, when the data
    // either came whole and checked or ended with data_error().
    bool next(const std::uint8_t*& bytes, std::uint32_t& length);
    // Reads the rest of the data without handing it out, for its outcome.
    void drain();
    const std::optional<DataError>& data_error() const { return data_error_; }

private:
    BlockStream block_;
    std::unique_ptr<std::uint8_t[]> piece_;
    platform::Monitor* file_lock_ = nullptr;
    std::atomic<std::uint64_t>* progress_ = nullptr;
    bool ended_ = true;
    std::optional<DataError> data_error_;
};
