#include "read/entry_stream.h"

#include <new>

#include "read/reader_outcomes.h"

bool EntryStream::make_ready() {
    if (!piece_) piece_.reset(new (std::nothrow) std::uint8_t[piece_bytes]);
    return piece_ && block_.make_ready();
}

void EntryStream::begin(platform::File* file, std::uint32_t size, const ArchiveReader::ReadBlock& block,
                        platform::Monitor* file_lock, std::atomic<std::uint64_t>* progress) {
    block_.begin(file, size, block);
    file_lock_ = file_lock;
    progress_ = progress;
    ended_ = false;
    data_error_.reset();
}

bool EntryStream::next(const std::uint8_t*& bytes, std::uint32_t& length) {
    while (!ended_) {
        const BlockStream::Piece piece = block_.next(piece_.get(), piece_bytes, file_lock_);
        stop_run_if(piece.stop);
        if (progress_ != nullptr) progress_->store(block_.produced(), std::memory_order_relaxed);
        if (piece.data_error) {
            data_error_ = piece.data_error;
            ended_ = true;
            return false;
        }
        ended_ = piece.done;
        if (piece.length > 0) {
            bytes = piece_.get();
            length = piece.length;
            return true;
        }
    }
    return false;
}

void EntryStream::drain() {
    const std::uint8_t* bytes = nullptr;
    std::uint32_t length = 0;
    while (next(bytes, length)) {
    }
}
