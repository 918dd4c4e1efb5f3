#include "update/packing_ahead.h"

#include <new>

#include "pak/codec.h"
#include "pak/format.h"
#include "platform/platform.h"

PackingAhead::PackingAhead(const char* const* paths, const std::uint32_t* sizes, int count, int level, int threads)
    : paths_(paths), sizes_(sizes), level_(level), work_(count, threads, produce, this) {}

const PackedFile& PackingAhead::wait_for(int index) { return slots_[work_.wait_for(index)].file; }

void PackingAhead::release(int index) { work_.release(index); }

void PackingAhead::produce(int job, int slot, void* self) {
    auto* packing = static_cast<PackingAhead*>(self);
    packing->pack(job, packing->slots_[slot]);
}

// What the one-thread rebuild did between opening a file and writing its
// block, with every failure returned instead of acted on.
void PackingAhead::pack(int index, Slot& slot) {
    PackedFile& file = slot.file;
    file = PackedFile{};
    const std::uint32_t size = sizes_[index];
    platform::File* source = platform::file_open(paths_[index], platform::FileMode::Read);
    if (source == nullptr) {
        file.outcome = PackedFile::Outcome::NotOpened;
        return;
    }
    if (!hold(slot.data, slot.data_room, size)) {
        platform::file_close(source);
        file.outcome = PackedFile::Outcome::OutOfMemory;
        return;
    }
    file.length_read = static_cast<std::uint32_t>(platform::file_read(source, slot.data.get(), size));
    const bool read_failed = platform::file_error(source);
    platform::file_close(source);
    if (read_failed) {
        file.outcome = PackedFile::Outcome::ReadError;
        return;
    }
    if (level_ == 0) {
        file.flag = block_stored;
        file.bytes = slot.data.get();
        file.length = file.length_read;
        return;
    }
    const std::uint32_t room = packed_capacity(file.length_read);
    if (slot.deflater == nullptr) slot.deflater = create_deflater(level_);
    if (slot.deflater == nullptr || !hold(slot.stream, slot.stream_room, room)) {
        file.outcome = PackedFile::Outcome::OutOfMemory;
        return;
    }
    const DeflateOutcome outcome = deflate_buffer(slot.deflater, slot.data.get(), file.length_read, slot.stream.get(), room);
    if (outcome.failure != 0) {
        file.outcome = PackedFile::Outcome::LibraryFailure;
        file.library_code = outcome.failure;
        return;
    }
    file.flag = block_deflated;
    file.bytes = slot.stream.get();
    file.length = outcome.length;
}
