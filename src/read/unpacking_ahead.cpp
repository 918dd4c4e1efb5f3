#include "read/unpacking_ahead.h"

#include <utility>

namespace {

PakEntry entry_at(const UnpackingAhead::Place& place) {
    PakEntry entry;
    entry.index = place.index;
    entry.size = place.size;
    entry.offset = place.offset;
    return entry;
}

}  // namespace

UnpackingAhead::UnpackingAhead(ArchiveReader& reader, const Place* places, int count, int threads)
    : reader_(reader),
      places_(places),
      work_(count, file_lock_.monitor != nullptr ? threads : 1, produce, this, memory_of, memory_budget) {}

std::uint64_t UnpackingAhead::memory_of(int job, const void* self) {
    return static_cast<const UnpackingAhead*>(self)->places_[job].memory;
}

void UnpackingAhead::produce(int job, int slot, int, void* self) {
    auto* unpacking = static_cast<UnpackingAhead*>(self);
    unpacking->load(job, unpacking->slots_[slot]);
}

void UnpackingAhead::load(int job, Slot& slot) {
    const PakEntry entry = entry_at(places_[job]);
    if (file_lock_.monitor != nullptr) platform::monitor_enter(file_lock_.monitor);
    slot.block = reader_.read_entry_block(entry, slot.buffers);
    if (file_lock_.monitor != nullptr) platform::monitor_leave(file_lock_.monitor);
    slot.data_error = ArchiveReader::unpack_entry_block(entry, slot.block, slot.buffers);
}

EntryData UnpackingAhead::take(int job) {
    Slot& slot = slots_[work_.wait_for(job)];
    EntryData data;
    data.stop = slot.block.stop;
    data.data_error = slot.data_error;
    if (data.stop == ReaderStop::None && !data.data_error) data.bytes = std::move(slot.buffers.data);
    return data;
}

void UnpackingAhead::give_back(int job, EntryData& data) {
    Slot& slot = slots_[job % work_.window()];
    ArchiveReader::Buffers& buffers = slot.buffers;
    if (data.bytes) buffers.data = std::move(data.bytes);
    if (buffers.data_room > kept_buffer_bytes) {
        buffers.data.reset();
        buffers.data_room = 0;
    }
    if (buffers.stream_room > kept_buffer_bytes) {
        buffers.stream.reset();
        buffers.stream_room = 0;
    }
    work_.release(job);
}
