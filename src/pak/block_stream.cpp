#include "pak/block_stream.h"

#include <algorithm>
#include <new>

#include "pak/inflate_error_texts.h"

namespace {

constexpr const char* file_ended = "the block lies outside the archive";

// Holds the file's monitor (when there is one) for one read.
class FileTurn {
public:
    explicit FileTurn(platform::Monitor* monitor) : monitor_(monitor) {
        if (monitor_ != nullptr) platform::monitor_enter(monitor_);
    }
    ~FileTurn() {
        if (monitor_ != nullptr) platform::monitor_leave(monitor_);
    }
    FileTurn(const FileTurn&) = delete;
    FileTurn& operator=(const FileTurn&) = delete;

private:
    platform::Monitor* monitor_;
};

// Reads `length` bytes at `position` past the file's buffer: the stream's
// reads are long and far from the blocks that other entries read beside it
// through that buffer, which would otherwise be filled anew each time.
BlockRead read_at(platform::File* file, std::int64_t position, std::uint8_t* into, std::uint32_t length) {
    const std::size_t read = platform::file_read_at(file, position, into, length);
    if (platform::file_error(file)) return BlockRead::ReadError;
    return read == length ? BlockRead::Complete : BlockRead::FileEnded;
}

}  // namespace

bool BlockStream::make_ready() {
    if (!input_) input_.reset(new (std::nothrow) std::uint8_t[input_bytes]);
    if (inflater_ == nullptr) inflater_ = create_stream_inflater();
    return input_ && inflater_ != nullptr;
}

void BlockStream::let_go() {
    input_.reset();
    free_stream_inflater(inflater_);
    inflater_ = nullptr;
}

void BlockStream::begin(platform::File* file, std::uint32_t size, const ArchiveReader::ReadBlock& block) {
    file_ = file;
    position_ = block.data_position;
    unread_ = block.deflated ? block.stream_length : size;
    deflated_ = block.deflated;
    size_ = size;
    produced_ = 0;
    input_begin_ = input_end_ = 0;
    if (deflated_) inflater_begin(inflater_, size);
}

// Reads the next stream bytes into the input, after what is left of it.
BlockStream::Refill BlockStream::refill(platform::Monitor* file_lock) {
    if (input_begin_ > 0) {
        std::copy(input_.get() + input_begin_, input_.get() + input_end_, input_.get());
        input_end_ -= input_begin_;
        input_begin_ = 0;
    }
    const std::uint32_t wanted = std::min(unread_, input_bytes - input_end_);
    const FileTurn turn(file_lock);
    const BlockRead read = read_at(file_, position_, input_.get() + input_end_, wanted);
    if (read == BlockRead::ReadError) return Refill::ReadError;
    if (read == BlockRead::FileEnded) return Refill::FileEnded;
    position_ += wanted;
    unread_ -= wanted;
    input_end_ += wanted;
    return Refill::Read;
}

BlockStream::Piece BlockStream::next_stored(std::uint8_t* out, std::uint32_t room, platform::Monitor* file_lock) {
    Piece piece;
    const std::uint32_t wanted = std::min(room, size_ - produced_);
    if (wanted > 0) {
        const FileTurn turn(file_lock);
        const BlockRead read = read_at(file_, position_, out, wanted);
        if (read == BlockRead::ReadError) piece.stop = ReaderStop::ReadError;
        if (read == BlockRead::FileEnded) piece.data_error = DataError{file_ended};
        if (read != BlockRead::Complete) return piece;
        position_ += wanted;
        produced_ += wanted;
        piece.length = wanted;
    }
    piece.done = produced_ == size_;
    return piece;
}

BlockStream::Piece BlockStream::next(std::uint8_t* out, std::uint32_t room, platform::Monitor* file_lock) {
    if (!deflated_) return next_stored(out, room, file_lock);
    Piece piece;
    bool wants_input = false;
    for (;;) {
        if ((input_begin_ == input_end_ || wants_input) && unread_ > 0) {
            const Refill refilled = refill(file_lock);
            if (refilled == Refill::ReadError) piece.stop = ReaderStop::ReadError;
            if (refilled == Refill::FileEnded) piece.data_error = DataError{file_ended};
            if (refilled != Refill::Read) return piece;
        }
        const InflateStep step = inflater_step(inflater_, input_.get() + input_begin_, input_end_ - input_begin_,
                                               unread_ == 0, out + piece.length, room - piece.length);
        input_begin_ += step.consumed;
        piece.length += step.produced;
        produced_ += step.produced;
        if (step.error) {
            piece.data_error = step.error;
            return piece;
        }
        if (step.done) {
            piece.done = true;
            return piece;
        }
        if (piece.length == room) return piece;
        // Neither input taken nor data given while there was room for data:
        // the inflater wants more input at once, and without any the stream
        // cannot go on.
        wants_input = step.consumed == 0 && step.produced == 0;
        if (wants_input && (unread_ == 0 || input_end_ - input_begin_ == input_bytes)) {
            piece.data_error = DataError{inflate_error_text::damaged};
            return piece;
        }
    }
}
