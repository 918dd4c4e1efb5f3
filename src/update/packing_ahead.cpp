#include "update/packing_ahead.h"

#include <algorithm>
#include <cstdlib>
#include <new>

#include "pak/codec.h"
#include "pak/format.h"
#include "platform/platform.h"

namespace {

// A buffer larger than this is let go after its file, so that the workers
// do not keep the largest file's room each.
constexpr std::uint32_t kept_buffer_bytes = 1u << 20;

// A file being packed takes its bytes and its stream's room.
std::uint64_t memory_for(std::uint32_t size) { return size + std::uint64_t{packed_capacity(size)}; }

// Handing a file to another thread costs some tens of microseconds: worth it
// only where files are, on average, large enough to take longer to deflate.
int threads_worth_it(const std::uint32_t* sizes, int count, int threads) {
    constexpr std::uint64_t smallest_average = 16 * 1024;
    if (count <= 0) return 1;
    std::uint64_t total = 0;
    for (int index = 0; index < count; ++index) total += sizes[index];
    return total / static_cast<std::uint64_t>(count) >= smallest_average ? std::min(threads, WorkAhead::most_workers)
                                                                          : 1;
}

// The cost of every file and the budget of the files in flight, or none
// when they cannot be kept (one thread then).
std::uint64_t plan_costs(std::unique_ptr<std::uint64_t[]>& costs, const std::uint32_t* sizes, int count, int threads) {
    costs.reset(new (std::nothrow) std::uint64_t[static_cast<std::size_t>(count > 0 ? count : 1)]);
    if (!costs) return 0;
    std::uint64_t largest = 0;
    for (int index = 0; index < count; ++index) {
        costs[static_cast<std::size_t>(index)] = memory_for(sizes[index]);
        largest = std::max(largest, costs[static_cast<std::size_t>(index)]);
    }
    return largest * static_cast<std::uint64_t>(threads);
}

}  // namespace

PackingAhead::PackingAhead(const char* const* paths, const std::uint32_t* sizes, int count, int level, int threads)
    : paths_(paths),
      sizes_(sizes),
      level_(level),
      threads_(threads_worth_it(sizes, count, threads)),
      budget_(plan_costs(costs_, sizes, count, threads_)),
      slots_(make_slots(count, threads_)),
      work_(count, costs_ ? threads_ : 1, produce, this, cost, budget_, kept) {}

// One slot per file that may be in flight; without them, one thread and the
// lone slot.
std::unique_ptr<PackingAhead::Slot[]> PackingAhead::make_slots(int count, int& threads) {
    if (threads < 2) return nullptr;
    std::unique_ptr<Slot[]> slots(new (std::nothrow) Slot[static_cast<std::size_t>(WorkAhead::window_with_kept(count))]);
    if (!slots) threads = 1;
    return slots;
}

PackingAhead::Slot& PackingAhead::slot_at(int slot) { return slots_ ? slots_[static_cast<std::size_t>(slot)] : lone_slot_; }

const PackedFile& PackingAhead::wait_for(int index) { return slot_at(work_.wait_for(index)).file; }

void PackingAhead::release(int index) {
    // One thread keeps a block's room of up to 1 MiB for the next file; the
    // slots of files in flight let theirs go, as the budget counts them.
    Slot& slot = slot_at(index % work_.window());
    if (&slot != &lone_slot_ || slot.block_room > kept_buffer_bytes) {
        slot.block.reset();
        slot.block_room = 0;
    }
    work_.release(index);
}

void PackingAhead::FreeBytes::operator()(std::uint8_t* bytes) const { std::free(bytes); }

bool PackingAhead::hold_block(Slot& slot, std::uint32_t room) {
    if (slot.block && slot.block_room >= room) return true;
    slot.block.reset(static_cast<std::uint8_t*>(std::malloc(room > 0 ? room : 1)));
    slot.block_room = slot.block ? room : 0;
    return slot.block != nullptr;
}

// A packed block keeps only its length; a failed file keeps nothing.
void PackingAhead::cut_block(Slot& slot) {
    PackedFile& file = slot.file;
    if (file.outcome != PackedFile::Outcome::Packed) {
        slot.block.reset();
        slot.block_room = 0;
        return;
    }
    const std::uint32_t length = std::max<std::uint32_t>(file.length, 1);
    if (length >= slot.block_room) return;
    // Cutting a buffer short keeps its bytes; where it cannot be done the
    // block stays whole.
    auto* cut = static_cast<std::uint8_t*>(std::realloc(slot.block.get(), length));
    if (cut == nullptr) return;
    static_cast<void>(slot.block.release());
    slot.block.reset(cut);
    slot.block_room = length;
    file.bytes = cut;
}

std::uint64_t PackingAhead::cost(int job, const void* self) {
    return static_cast<const PackingAhead*>(self)->costs_[static_cast<std::size_t>(job)];
}

std::uint64_t PackingAhead::kept(int slot, const void* self) {
    return static_cast<const PackingAhead*>(self)->slots_[static_cast<std::size_t>(slot)].block_room;
}

void PackingAhead::produce(int job, int slot, int worker, void* self) {
    auto* packing = static_cast<PackingAhead*>(self);
    Worker& doer = packing->workers_[worker];
    Slot& done = packing->slot_at(slot);
    packing->pack(job, done, doer);
    if (packing->slots_) cut_block(done);
    if (doer.data_room > kept_buffer_bytes) {
        doer.data.reset();
        doer.data_room = 0;
    }
}

// What the one-thread rebuild did between opening a file and writing its
// block, with every failure returned instead of acted on.
void PackingAhead::pack(int index, Slot& slot, Worker& worker) {
    PackedFile& file = slot.file;
    file = PackedFile{};
    const std::uint8_t* data = read_file(index, slot, worker);
    if (data == nullptr) return;
    const std::uint32_t room = packed_capacity(file.length_read);
    if (worker.deflater == nullptr) worker.deflater = create_deflater(level_);
    if (worker.deflater != nullptr && hold_block(slot, room)) {
        const DeflateOutcome outcome = deflate_buffer(worker.deflater, data, file.length_read, slot.block.get(), room);
        if (outcome.failure != 0) {
            file.outcome = PackedFile::Outcome::LibraryFailure;
            file.library_code = outcome.failure;
        } else {
            file.flag = block_deflated;
            file.bytes = slot.block.get();
            file.length = outcome.length;
        }
    } else {
        file.outcome = PackedFile::Outcome::OutOfMemory;
    }
}

// Reads file `index` whole into the worker's buffer. Returns the bytes read,
// or null with the outcome set.
const std::uint8_t* PackingAhead::read_file(int index, Slot& slot, Worker& worker) {
    PackedFile& file = slot.file;
    const std::uint32_t size = sizes_[index];
    platform::File* source = platform::file_open(paths_[index], platform::FileMode::Read);
    if (source == nullptr) {
        file.outcome = PackedFile::Outcome::NotOpened;
        return nullptr;
    }
    if (!hold(worker.data, worker.data_room, size)) {
        platform::file_close(source);
        file.outcome = PackedFile::Outcome::OutOfMemory;
        return nullptr;
    }
    std::uint8_t* data = worker.data.get();
    file.length_read = static_cast<std::uint32_t>(platform::file_read(source, data, size));
    const bool read_failed = platform::file_error(source);
    platform::file_close(source);
    if (read_failed) {
        file.outcome = PackedFile::Outcome::ReadError;
        return nullptr;
    }
    return data;
}
