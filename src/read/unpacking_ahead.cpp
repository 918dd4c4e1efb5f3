#include "read/unpacking_ahead.h"

#include <algorithm>
#include <new>
#include <utility>

#include "core/job_groups.h"

namespace {

void let_go(std::unique_ptr<std::uint8_t[]>& buffer, std::uint32_t& room) {
    buffer.reset();
    room = 0;
}

}  // namespace

std::unique_ptr<UnpackingAhead> UnpackingAhead::start(ArchiveReader& reader, const SelectedEntry* selected, int count,
                                                      int threads, Handover handover) {
    // Each entry's outcome is kept beside the tables, and counted with them.
    const std::uint64_t outcomes =
        handover == Handover::OutcomeOnly ? static_cast<std::uint64_t>(count > 0 ? count : 0) * sizeof(Outcome) : 0;
    const std::uint64_t budget = budget_beside(static_cast<std::uint64_t>(reader.directory_bytes()) + outcomes,
                                               static_cast<std::uint64_t>(reader.entry_count()));
    std::unique_ptr<UnpackingAhead> unpacking(new (std::nothrow)
                                                  UnpackingAhead(reader, selected, count, budget, handover));
    if (!unpacking || !unpacking->plan_jobs()) return nullptr;
    unpacking->start_work(unpacking->file_lock_.monitor != nullptr ? threads : 1);
    return unpacking;
}

UnpackingAhead::UnpackingAhead(ArchiveReader& reader, const SelectedEntry* selected, int count, std::uint64_t budget,
                               Handover handover)
    : reader_(reader), selected_(selected), count_(count), budget_(budget),
      whole_bytes_(static_cast<std::uint32_t>(std::min<std::uint64_t>(whole_entry_bytes, budget / 2))),
      handover_(handover) {}

std::uint64_t UnpackingAhead::budget_beside(std::uint64_t directory_bytes, std::uint64_t entry_count) {
    const std::uint64_t held = directory_bytes + entry_count * table_bytes_per_entry;
    const std::uint64_t room = held < reading_memory ? reading_memory - held : 0;
    return std::clamp(room, least_budget, memory_budget);
}

PakEntry UnpackingAhead::entry_at(int entry) const {
    const SelectedEntry& item = selected_[entry];
    return reader_.entry_at(item.index, item.record);
}

bool UnpackingAhead::streamed(int entry) const { return streamed_[static_cast<std::size_t>(entry)]; }

bool UnpackingAhead::plan_jobs() {
    const auto count = static_cast<std::size_t>(count_ > 0 ? count_ : 0);
    first_entry_.reset(new (std::nothrow) int[count + 1]);
    job_memory_.reset(new (std::nothrow) std::uint64_t[count + 1]);
    const bool outcome_only = handover_ == Handover::OutcomeOnly;
    const int slot_count = outcome_only ? WorkAhead::most_workers : WorkAhead::most_slots_with_budget;
    slots_.reset(new (std::nothrow) Slot[static_cast<std::size_t>(slot_count)]);
    progress_.reset(new (std::nothrow) std::atomic<std::uint64_t>[count + 1]());
    streamed_.reset(new (std::nothrow) bool[count + 1]);
    if (!first_entry_ || !job_memory_ || !slots_ || !progress_ || !streamed_) return false;
    if (outcome_only) {
        stream_checks_.reset(new (std::nothrow) StreamCheck[WorkAhead::most_workers]);
        outcomes_.reset(new (std::nothrow) Outcome[count + 1]);
        if (!stream_checks_ || !outcomes_) return false;
    }
    // An entry whose data, or the stream it is read from, is too large to be
    // held whole comes as a stream.
    for (std::size_t entry = 0; entry < count; ++entry) {
        const PakEntry pak_entry = entry_at(static_cast<int>(entry));
        streamed_[entry] = pak_entry.size > static_cast<std::int64_t>(whole_bytes_) ||
                           reader_.stream_bytes(pak_entry.index) > whole_bytes_;
    }
    for (int index = 0; index < slot_count; ++index) {
        slots_[static_cast<std::size_t>(index)].entries.reset(new (std::nothrow) Loaded[most_items_per_job]);
        if (!slots_[static_cast<std::size_t>(index)].entries) return false;
    }
    job_count_ = group_consecutive(count_, memory_of_entry, this, first_entry_.get(), job_memory_.get());
    return true;
}

// Jobs whose entries are only checked keep nothing once done: the workers
// go on ahead within the budget of the jobs they are doing.
void UnpackingAhead::start_work(int threads) {
    stream_ahead_ = threads >= 2;
    const WorkAhead::Kept kept = handover_ == Handover::OutcomeOnly ? kept_by_none : nullptr;
    work_.emplace(job_count_, threads, produce, this, memory_of, budget_, kept, drop, rest);
}

std::uint64_t UnpackingAhead::kept_by_none(int, const void*) { return 0; }

// A streamed entry handed over takes no memory of the budget: its pieces go
// through the one EntryStream. One checked on a worker takes its check's.
std::uint64_t UnpackingAhead::memory_of_entry(int entry, const void* self) {
    const auto* unpacking = static_cast<const UnpackingAhead*>(self);
    if (unpacking->streamed(entry)) return unpacking->handover_ == Handover::OutcomeOnly ? checked_stream_bytes : 0;
    const PakEntry pak_entry = unpacking->entry_at(entry);
    return static_cast<std::uint64_t>(pak_entry.size > 0 ? pak_entry.size : 0) +
           unpacking->reader_.stream_bytes(pak_entry.index);
}

std::uint64_t UnpackingAhead::memory_of(int job, const void* self) {
    return static_cast<const UnpackingAhead*>(self)->job_memory_[static_cast<std::size_t>(job)];
}

// An entry short of memory has let go of its buffers; the others of its job
// keep their data (a job of several entries holds little), should the
// failure stand.
bool UnpackingAhead::produce(int job, int slot, int worker, void* self) {
    auto* unpacking = static_cast<UnpackingAhead*>(self);
    const int buffers = unpacking->handover_ == Handover::OutcomeOnly ? worker : slot;
    return unpacking->load(job, unpacking->slots_[static_cast<std::size_t>(buffers)], worker);
}

// A job only checked holds nothing once done.
void UnpackingAhead::drop(int, int slot, void* self) {
    auto* unpacking = static_cast<UnpackingAhead*>(self);
    if (unpacking->handover_ == Handover::OutcomeOnly) return;
    trim(unpacking->slots_[static_cast<std::size_t>(slot)], 0);
}

// The buffers that the slots of other jobs keep go back; or, where the
// slots are the workers', what each keeps.
void UnpackingAhead::rest(int job, void* self) {
    auto* unpacking = static_cast<UnpackingAhead*>(self);
    if (unpacking->handover_ == Handover::OutcomeOnly) {
        for (int worker = 0; worker < WorkAhead::most_workers; ++worker)
            trim(unpacking->slots_[static_cast<std::size_t>(worker)], 0);
        return;
    }
    const int held = job % unpacking->work_->window();
    for (int slot = 0; slot < unpacking->work_->window(); ++slot)
        if (slot != held) trim(unpacking->slots_[static_cast<std::size_t>(slot)], 0);
}

// The job's blocks are read in one turn at the file, then unpacked. False
// when an entry had no memory. Where only outcomes are handed over, the
// large entries are checked here too, and the job keeps each entry's
// outcome and lets go of its data.
bool UnpackingAhead::load(int job, Slot& slot, int worker) {
    const int first = first_entry_[static_cast<std::size_t>(job)];
    const int end = first_entry_[static_cast<std::size_t>(job) + 1];
    if (file_lock_.monitor != nullptr) platform::monitor_enter(file_lock_.monitor);
    for (int entry = first; entry < end; ++entry) {
        Loaded& loaded = slot.entries[static_cast<std::size_t>(entry - first)];
        loaded.block = ArchiveReader::ReadBlock{};
        if (!streamed(entry))
            loaded.block = reader_.read_entry_block(entry_at(entry), loaded.buffers, &progress_[entry]);
    }
    if (file_lock_.monitor != nullptr) platform::monitor_leave(file_lock_.monitor);
    bool had_memory = true;
    for (int entry = first; entry < end; ++entry) {
        Loaded& loaded = slot.entries[static_cast<std::size_t>(entry - first)];
        loaded.data_error.reset();
        if (streamed(entry)) {
            if (handover_ == Handover::OutcomeOnly) had_memory = check_stream(entry, worker, loaded) && had_memory;
            continue;
        }
        loaded.data_error = ArchiveReader::unpack_entry_block(entry_at(entry), loaded.block, loaded.buffers);
        had_memory = had_memory && !loaded.block.out_of_memory;
    }
    if (handover_ == Handover::OutcomeOnly) {
        for (int entry = first; entry < end; ++entry) {
            const Loaded& loaded = slot.entries[static_cast<std::size_t>(entry - first)];
            outcomes_[static_cast<std::size_t>(entry)] = {loaded.block.stop, loaded.block.out_of_memory,
                                                          loaded.data_error};
        }
        trim(slot, kept_slot_bytes);
    }
    return had_memory;
}

// Reads a large entry's data and checks it a piece at a time, keeping
// nothing of it; its outcome goes to `loaded`. False when there was no
// memory for it.
bool UnpackingAhead::check_stream(int entry, int worker, Loaded& loaded) {
    const PakEntry pak_entry = entry_at(entry);
    if (file_lock_.monitor != nullptr) platform::monitor_enter(file_lock_.monitor);
    loaded.block = reader_.check_entry_block(pak_entry);
    if (file_lock_.monitor != nullptr) platform::monitor_leave(file_lock_.monitor);
    loaded.data_error = loaded.block.data_error;
    if (loaded.block.stop != ReaderStop::None || loaded.data_error) return true;
    StreamCheck& check = stream_checks_[static_cast<std::size_t>(worker)];
    if (!check.piece) check.piece.reset(new (std::nothrow) std::uint8_t[checked_piece_bytes]);
    if (!check.piece || !check.block.make_ready()) {
        check.piece.reset();
        check.block.let_go();
        loaded.block.out_of_memory = true;
        return false;
    }
    check.block.begin(reader_.file(), static_cast<std::uint32_t>(pak_entry.size), loaded.block);
    for (;;) {
        const BlockStream::Piece piece = check.block.next(check.piece.get(), checked_piece_bytes, file_lock_.monitor);
        progress_[entry].store(check.block.produced(), std::memory_order_relaxed);
        loaded.block.stop = piece.stop;
        loaded.data_error = piece.data_error;
        if (piece.done || piece.stop != ReaderStop::None || piece.data_error) break;
    }
    check.piece.reset();
    check.block.let_go();
    return true;
}

UnpackingAhead::Loaded& UnpackingAhead::loaded(int entry) {
    const int first = first_entry_[static_cast<std::size_t>(taking_job_)];
    return slots_[static_cast<std::size_t>(taking_slot_)].entries[static_cast<std::size_t>(entry - first)];
}

EntryData UnpackingAhead::take(int entry, EntryStream*& stream) {
    stream = nullptr;
    if (taking_job_ < 0 || entry >= first_entry_[static_cast<std::size_t>(taking_job_) + 1]) {
        ++taking_job_;
        taking_slot_ = work_->wait_for(taking_job_);
    }
    if (handover_ == Handover::OutcomeOnly) {
        const Outcome& outcome = outcomes_[static_cast<std::size_t>(entry)];
        EntryData data;
        data.stop = outcome.stop;
        data.out_of_memory = outcome.out_of_memory;
        data.data_error = outcome.data_error;
        return data;
    }
    if (streamed(entry)) return begin_stream(entry, stream);
    Loaded& loaded = this->loaded(entry);
    EntryData data;
    data.stop = loaded.block.stop;
    data.out_of_memory = loaded.block.out_of_memory;
    data.data_error = loaded.data_error;
    if (data.stop == ReaderStop::None && !data.out_of_memory && !data.data_error)
        data.bytes = std::move(loaded.buffers.data);
    return data;
}

// The block is checked at once, at the file's turn; what it shows is the
// entry's outcome without a stream.
EntryData UnpackingAhead::begin_stream(int entry, EntryStream*& stream) {
    EntryData data;
    const PakEntry pak_entry = entry_at(entry);
    if (file_lock_.monitor != nullptr) platform::monitor_enter(file_lock_.monitor);
    const ArchiveReader::ReadBlock block = reader_.check_entry_block(pak_entry);
    if (file_lock_.monitor != nullptr) platform::monitor_leave(file_lock_.monitor);
    data.stop = block.stop;
    data.data_error = block.data_error;
    if (data.stop != ReaderStop::None || data.data_error) return data;
    // Short of memory for the stream even one piece at a time, the entries
    // unpacked ahead and the workers give theirs back first.
    if (!stream_.make_ready(stream_ahead_) && !(work_->go_alone(taking_job_) && stream_.make_ready(false))) {
        data.out_of_memory = true;
        return data;
    }
    stream_.begin(reader_.file(), static_cast<std::uint32_t>(pak_entry.size), block, file_lock_.monitor,
                  &progress_[entry]);
    stream = &stream_;
    return data;
}

void UnpackingAhead::give_back(int entry, EntryData& data) {
    if (data.bytes) loaded(entry).buffers.data = std::move(data.bytes);
    const int end = first_entry_[static_cast<std::size_t>(taking_job_) + 1];
    if (entry + 1 < end) return;
    if (handover_ == Handover::OutcomeOnly) {
        work_->release(taking_job_);
        return;
    }
    // Once workers stopped short of memory, the jobs go round all the slots
    // one at a time: none keeps buffers for the next.
    trim(slots_[static_cast<std::size_t>(taking_slot_)], work_->workers_stopped() ? 0 : kept_slot_bytes);
    work_->release(taking_job_);
}

// Keeps the slot's buffers up to `keep` bytes together, the first ones
// first, and lets the others go.
void UnpackingAhead::trim(Slot& slot, std::uint64_t keep) {
    std::uint64_t kept = 0;
    const auto keep_or_let_go = [&kept, keep](std::unique_ptr<std::uint8_t[]>& buffer, std::uint32_t& room) {
        if (kept + room <= keep)
            kept += room;
        else
            let_go(buffer, room);
    };
    for (int index = 0; index < most_items_per_job; ++index) {
        ArchiveReader::Buffers& buffers = slot.entries[static_cast<std::size_t>(index)].buffers;
        keep_or_let_go(buffers.data, buffers.data_room);
        keep_or_let_go(buffers.stream, buffers.stream_room);
    }
}
