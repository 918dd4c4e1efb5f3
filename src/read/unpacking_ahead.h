// The selected entries of an archive read and unpacked ahead, on worker
// threads where the process may use more than one processor, while the
// reading command handles each in its order. Reading the archive stays one
// thread at a time; unpacking runs on both. The entries in flight share a
// fixed memory budget over several slots, so that a worker does not wait
// while another unpacks a large entry; each slot's buffers are reused for
// the entry that takes its place.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>

#include "core/work_ahead.h"
#include "pak/reader.h"
#include "platform/platform.h"

class UnpackingAhead {
public:
    // What loading needs of an entry, and the memory it takes (its data and
    // its stream).
    struct Place {
        std::int32_t index = 0;
        std::int32_t size = 0;
        std::int32_t offset = 0;
        std::uint64_t memory = 0;
    };

    // The entries in flight take at most this much memory together; one
    // entry alone may take more, as it would on one thread. The bound is
    // fixed, whatever sizes the archive claims.
    static constexpr std::uint64_t memory_budget = std::uint64_t{64} << 20;
    // Between entries each slot keeps at most this much of each buffer.
    static constexpr std::uint32_t kept_buffer_bytes = 1u << 20;

    // The `count` entries at `places`, in the walk's order, of `reader`,
    // whose prepare_loading has been called and stopped nothing.
    UnpackingAhead(ArchiveReader& reader, const Place* places, int count, int threads);
    UnpackingAhead(const UnpackingAhead&) = delete;
    UnpackingAhead& operator=(const UnpackingAhead&) = delete;

    // Waits for entry `job` (in order) and lends its data out; give it back
    // before the next entry is taken.
    EntryData take(int job);
    void give_back(int job, EntryData& data);

private:
    struct Slot {
        ArchiveReader::Buffers buffers;
        ArchiveReader::ReadBlock block;
        std::optional<DataError> data_error;
    };

    static void produce(int job, int slot, int worker, void* self);
    static std::uint64_t memory_of(int job, const void* self);
    void load(int job, Slot& slot);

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
    const Place* places_;
    FileLock file_lock_;
    Slot slots_[WorkAhead::most_slots_with_budget];
    WorkAhead work_;  // last: its workers stop before the rest goes
};
