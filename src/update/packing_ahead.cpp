#include "update/packing_ahead.h"

#include <algorithm>
#include <new>

#include "pak/codec.h"
#include "pak/format.h"
#include "platform/platform.h"

namespace {

// Buffers larger than this are let go when their file is released, so that
// the slots do not keep the largest file's room each.
constexpr std::uint32_t kept_buffer_bytes = 1u << 20;

std::uint64_t memory_for(std::uint32_t size, int level) {
    return size + (level > 0 ? std::uint64_t{packed_capacity(size)} : 0);
}

// The cost of every file and the budget of the files in flight, or none
// when they cannot be kept (the workers then go one file each).
std::uint64_t plan_costs(std::unique_ptr<std::uint64_t[]>& costs, const std::uint32_t* sizes, int count, int level,
                         int threads) {
    costs.reset(new (std::nothrow) std::uint64_t[static_cast<std::size_t>(count > 0 ? count : 1)]);
    if (!costs) return 0;
    std::uint64_t largest = 0;
    for (int index = 0; index < count; ++index) {
        costs[static_cast<std::size_t>(index)] = memory_for(sizes[index], level);
        largest = std::max(largest, costs[static_cast<std::size_t>(index)]);
    }
    return largest * static_cast<std::uint64_t>(std::min(threads, WorkAhead::most_workers));
}

// Handing a file to another thread costs some tens of microseconds: worth it
// only where files are deflated and, on average, large enough to take longer.
int threads_worth_it(const std::uint32_t* sizes, int count, int level, int threads) {
    constexpr std::uint64_t smallest_average = 16 * 1024;
    if (level == 0 || count <= 0) return 1;
    std::uint64_t total = 0;
    for (int index = 0; index < count; ++index) total += sizes[index];
    return total / static_cast<std::uint64_t>(count) >= smallest_average ? threads : 1;
}

}  // namespace

PackingAhead::PackingAhead(const char* const* paths, const std::uint32_t* sizes, int count, int level, int threads)
    : paths_(paths),
      sizes_(sizes),
      level_(level),
      budget_(plan_costs(costs_, sizes, count, level, threads)),
      work_(count, threads_worth_it(sizes, count, level, threads), produce, this, costs_ ? cost : nullptr, budget_) {}

const PackedFile& PackingAhead::wait_for(int index) { return slots_[static_cast<std::size_t>(work_.wait_for(index))].file; }

void PackingAhead::release(int index) {
    Slot& slot = slots_[static_cast<std::size_t>(index % work_.window())];
    if (slot.data_room > kept_buffer_bytes) {
        slot.data.reset();
        slot.data_room = 0;
    }
    if (slot.stream_room > kept_buffer_bytes) {
        slot.stream.reset();
        slot.stream_room = 0;
    }
    work_.release(index);
}

std::uint64_t PackingAhead::cost(int job, const void* self) {
    return static_cast<const PackingAhead*>(self)->costs_[static_cast<std::size_t>(job)];
}

void PackingAhead::produce(int job, int slot, void* self) {
    auto* packing = static_cast<PackingAhead*>(self);
    packing->pack(job, packing->slots_[static_cast<std::size_t>(slot)]);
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
