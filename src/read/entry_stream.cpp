#include "read/entry_stream.h"

#include <new>

#include "read/reader_outcomes.h"

EntryStream::~EntryStream() {
    stop_producer();
    if (monitor_ != nullptr) platform::destroy_monitor(monitor_);
}

bool EntryStream::make_ready(bool ahead) {
    // The stream before this one is done with: its thread goes first.
    stop_producer();
    if (ahead && holds_pieces(ring)) {
        if (monitor_ == nullptr) monitor_ = platform::create_monitor();
        if (block_.make_ready()) return true;
    }
    // Short of memory for the pieces ahead: one piece at a time, unpacked
    // when it is asked for, as on one processor.
    for (int index = 1; index < ring; ++index) slots_[index].bytes.reset();
    if (monitor_ != nullptr) platform::destroy_monitor(monitor_);
    monitor_ = nullptr;
    if (holds_pieces(1) && block_.make_ready()) return true;
    // What was taken goes back, for the entries after this one.
    let_go();
    return false;
}

void EntryStream::let_go() {
    for (Slot& slot : slots_) slot.bytes.reset();
    block_.let_go();
}

bool EntryStream::holds_pieces(int pieces) {
    for (int index = 0; index < pieces; ++index) {
        if (!slots_[index].bytes) slots_[index].bytes.reset(new (std::nothrow) std::uint8_t[piece_bytes]);
        if (!slots_[index].bytes) return false;
    }
    return true;
}

void EntryStream::begin(platform::File* file, std::uint32_t size, const ArchiveReader::ReadBlock& block,
                        platform::Monitor* file_lock, std::atomic<std::uint64_t>* progress) {
    stop_producer();
    block_.begin(file, size, block);
    file_ = file;
    file_lock_ = file_lock;
    progress_ = progress;
    ended_ = false;
    data_error_.reset();
    handed_out_ = false;
    produced_ = taken_ = released_ = 0;
    stopping_ = false;
    // Without a thread of its own (none could be started) the stream
    // unpacks each piece when it is asked for.
    if (monitor_ != nullptr && slots_[ring - 1].bytes) producer_ = platform::start_thread(run_producer, this);
}

BlockStream::Piece EntryStream::unpack_into(Slot& slot) {
    BlockStream::Piece piece = block_.next(slot.bytes.get(), piece_bytes, file_lock_);
    if (progress_ != nullptr) progress_->store(block_.produced(), std::memory_order_relaxed);
    return piece;
}

void EntryStream::run_producer(void* self) { static_cast<EntryStream*>(self)->produce(); }

// Unpacks piece after piece into the free slots until the data ends or the
// stream is stopped.
void EntryStream::produce() {
    for (;;) {
        platform::monitor_enter(monitor_);
        while (!stopping_ && produced_ - released_ >= ring) platform::monitor_wait(monitor_);
        const bool stopping = stopping_;
        const int slot = produced_ % ring;
        platform::monitor_leave(monitor_);
        if (stopping) return;
        const BlockStream::Piece piece = unpack_into(slots_[slot]);
        platform::monitor_enter(monitor_);
        slots_[slot].piece = piece;
        ++produced_;
        platform::monitor_wake_all(monitor_);
        platform::monitor_leave(monitor_);
        if (piece.done || piece.data_error || piece.stop != ReaderStop::None) return;
    }
}

void EntryStream::stop_producer() {
    if (producer_ == nullptr) return;
    platform::monitor_enter(monitor_);
    stopping_ = true;
    platform::monitor_wake_all(monitor_);
    platform::monitor_leave(monitor_);
    platform::join_thread(producer_);
    producer_ = nullptr;
}

// The next piece: the one the thread unpacked ahead, once the slot of the
// piece handed out before is free again; or, without a thread, unpacked now.
BlockStream::Piece EntryStream::next_piece(const std::uint8_t*& bytes) {
    if (producer_ == nullptr) {
        bytes = slots_[0].bytes.get();
        return unpack_into(slots_[0]);
    }
    platform::monitor_enter(monitor_);
    if (handed_out_) {
        ++released_;
        platform::monitor_wake_all(monitor_);
    }
    while (produced_ == taken_) platform::monitor_wait(monitor_);
    Slot& slot = slots_[taken_ % ring];
    ++taken_;
    platform::monitor_leave(monitor_);
    handed_out_ = true;
    bytes = slot.bytes.get();
    return slot.piece;
}

bool EntryStream::next(const std::uint8_t*& bytes, std::uint32_t& length) {
    while (!ended_) {
        const std::uint8_t* piece_bytes_at = nullptr;
        const BlockStream::Piece piece = next_piece(piece_bytes_at);
        ended_ = piece.done || piece.data_error || piece.stop != ReaderStop::None;
        // The thread has unpacked its last piece: it is done.
        if (ended_) stop_producer();
        stop_run_if(piece.stop);
        if (piece.data_error) {
            data_error_ = piece.data_error;
            return false;
        }
        if (piece.length > 0) {
            bytes = piece_bytes_at;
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
    // The entries after this one get the memory of the stream and of its
    // thread: on a tight limit of memory a stream kept ready would leave
    // smaller entries after it none.
    stop_producer();
    let_go();
}
