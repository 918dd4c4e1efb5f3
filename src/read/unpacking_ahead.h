// The selected entries of an archive read and unpacked ahead, on worker
// threads where the process may use more than one processor (on the taking
// thread, when it is taken, where not), while the reading command handles
// each in its order. Reading the archive stays one thread at a time;
// unpacking runs on both. Consecutive small entries go to a worker
// together, as one job, so that handing them over costs little beside
// unpacking them. The jobs in flight share a fixed memory budget over
// several slots, so that a worker does not wait while another unpacks an
// entry; each slot's buffers are reused for the job that takes its place.
// A large entry (or one with a large stream) is not loaded whole: when it
// is taken its data comes through an EntryStream, piece by piece, while
// the workers go on with the entries after it.
//
// A command that wants only each entry's outcome (the test) has every entry
// checked on the workers, a large one piece by piece like the others, and
// keeps nothing of the data: the jobs done wait with their outcomes only,
// so the workers go on far ahead while one checks a large entry.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>

#include "core/work_ahead.h"
#include "pak/block_stream.h"
#include "pak/reader.h"
#include "platform/platform.h"
#include "read/entry_stream.h"

class UnpackingAhead {
public:
    // A selected entry: its place in the walk and where its record begins
    // in the directory image (ArchiveReader::entry_at).
    struct SelectedEntry {
        std::int32_t index = 0;
        std::int32_t record = 0;
    };

    // An entry whose data or stream is larger than this comes as a stream,
    // or than half the budget where that is less.
    static constexpr std::uint32_t whole_entry_bytes = std::uint32_t{4} << 20;
    // The jobs in flight take at most this much memory together (a job
    // takes at most twice the size of an entry unpacked whole), whatever
    // sizes the archive claims.
    static constexpr std::uint64_t memory_budget = std::uint64_t{16} << 20;
    // The directory's records, the tables kept for each entry and the jobs
    // in flight take at most this much together: the budget shrinks by
    // what the directory and the tables take, down to least_budget.
    static constexpr std::uint64_t reading_memory = std::uint64_t{22} << 20;
    static constexpr std::uint64_t least_budget = std::uint64_t{2} << 20;
    // The tables kept for each entry of the archive while it is read: the
    // list of selected entries, the reader's flag and stream length, and
    // the plan's job starts, job memory, progress and stream flag.
    static constexpr std::uint64_t table_bytes_per_entry = sizeof(SelectedEntry) + sizeof(bool) +
                                                           sizeof(std::uint32_t) + sizeof(int) + sizeof(std::uint64_t) +
                                                           sizeof(std::atomic<std::uint64_t>) + sizeof(bool);
    // Between jobs each slot keeps at most this much of its buffers, besides
    // the budget.
    static constexpr std::uint64_t kept_slot_bytes = 64 * 1024;

    // The budget of the jobs in flight beside a directory of
    // `directory_bytes` holding `entry_count` entries.
    static std::uint64_t budget_beside(std::uint64_t directory_bytes, std::uint64_t entry_count);

    // What the reading command takes of each entry.
    enum class Handover {
        Data,         // its data, a large entry's as a stream
        OutcomeOnly,  // whether its data is whole and good, and nothing of it
    };
    // A large entry checked on a worker: its data goes through a piece of
    // this size, and the check takes at most checked_stream_bytes (the
    // piece, the stream's input and its inflater).
    static constexpr std::uint32_t checked_piece_bytes = 256 * 1024;
    static constexpr std::uint64_t checked_stream_bytes = checked_piece_bytes + BlockStream::input_bytes + 256 * 1024;

    // Unpacking ahead of the `count` entries at `selected` (kept by the
    // caller), in the walk's order, of `reader`, whose prepare_loading has
    // been called and stopped nothing, within the budget beside the
    // reader's directory. nullptr when there is no memory for it.
    static std::unique_ptr<UnpackingAhead> start(ArchiveReader& reader, const SelectedEntry* selected, int count,
                                                 int threads, Handover handover = Handover::Data);
    UnpackingAhead(const UnpackingAhead&) = delete;
    UnpackingAhead& operator=(const UnpackingAhead&) = delete;

    // Waits for entry `entry` (the walk's selected entries counted from 0, in
    // order) and lends its data out; give it back before the next entry is
    // taken. For a large entry the data has no bytes and `stream` is set
    // to where its data comes from. With Handover::OutcomeOnly the data
    // never has bytes nor a stream: it holds the entry's outcome.
    EntryData take(int entry, EntryStream*& stream);
    void give_back(int entry, EntryData& data);
    // How much of entry `entry`'s block has been read, in units of its size.
    const std::atomic<std::uint64_t>* progress_of(int entry) const { return &progress_[entry]; }

private:
    struct Loaded {
        ArchiveReader::Buffers buffers;
        ArchiveReader::ReadBlock block;
        std::optional<DataError> data_error;
    };
    struct Slot {
        std::unique_ptr<Loaded[]> entries;  // most_items_per_job (core/job_groups.h)
    };
    // What a worker checks a large entry with, taken for the entry only.
    struct StreamCheck {
        BlockStream block;
        std::unique_ptr<std::uint8_t[]> piece;
    };
    struct Outcome {
        ReaderStop stop = ReaderStop::None;
        bool out_of_memory = false;
        std::optional<DataError> data_error;
    };

    UnpackingAhead(ArchiveReader& reader, const SelectedEntry* selected, int count, std::uint64_t budget,
                   Handover handover);
    bool plan_jobs();
    void start_work(int threads);

    static bool produce(int job, int slot, int worker, void* self);
    static void drop(int job, int slot, void* self);
    static std::uint64_t memory_of(int job, const void* self);
    static std::uint64_t memory_of_entry(int entry, const void* self);
    PakEntry entry_at(int entry) const;
    bool streamed(int entry) const;
    EntryData begin_stream(int entry, EntryStream*& stream);
    bool load(int job, Slot& slot, int worker);
    bool check_stream(int entry, int worker, Loaded& loaded);
    static std::uint64_t kept_by_none(int slot, const void* self);
    Loaded& loaded(int entry);
    // Keeps the slot's buffers up to `keep` bytes together.
    static void trim(Slot& slot, std::uint64_t keep);
    static void rest(int job, void* self);

    // Held while a worker reads the archive.
    struct FileLock {
        FileLock() : monitor(platform::create_monitor()) {}
        ~FileLock() {
            if (monitor != nullptr) platform::destroy_monitor(monitor);
        }
        FileLock(const FileLock&) = delete;
        FileLock& operator=(const FileLock&) = delete;
        platform::Monitor* monitor;
    };

    ArchiveReader& reader_;
    const SelectedEntry* selected_;
    int count_;
    std::uint64_t budget_;
    std::uint32_t whole_bytes_;  // the largest data or stream unpacked whole
    Handover handover_;
    // Job j holds the entries from first_entry_[j] up to first_entry_[j + 1].
    std::unique_ptr<int[]> first_entry_;
    std::unique_ptr<std::uint64_t[]> job_memory_;
    std::unique_ptr<std::atomic<std::uint64_t>[]> progress_;  // one per entry
    std::unique_ptr<bool[]> streamed_;                        // one per entry
    int job_count_ = 0;
    int taking_job_ = -1;  // the job of the entry taken last, on the taking thread
    int taking_slot_ = 0;
    FileLock file_lock_;
    EntryStream stream_;
    bool stream_ahead_ = false;  // a streamed entry's pieces are unpacked ahead on a thread
    std::unique_ptr<Slot[]> slots_;
    // Handover::OutcomeOnly: each worker's buffers and stream check (the
    // slots are theirs, not the jobs'), and each entry's outcome.
    std::unique_ptr<StreamCheck[]> stream_checks_;
    std::unique_ptr<Outcome[]> outcomes_;
    std::optional<WorkAhead> work_;  // last: its workers stop before the rest goes
};
