#include "update/packing_ahead.h"

#include <algorithm>
#include <cstdlib>
#include <new>

#include "core/job_groups.h"
#include "pak/codec.h"
#include "pak/format.h"
#include "platform/platform.h"
#include "update/source_stamps.h"

namespace {

// A buffer larger than this is let go after its file, so that the workers
// do not keep the largest file's room each.
constexpr std::uint32_t kept_buffer_bytes = 1u << 20;


// Workers are worth it only where jobs are, on average, large enough to take
// longer to deflate than to hand over.
bool threads_worth_it(std::uint64_t total_bytes, int jobs) {
    constexpr std::uint64_t smallest_average = 16 * 1024;
    return jobs >= 2 && total_bytes / static_cast<std::uint64_t>(jobs) >= smallest_average;
}

}  // namespace

PackingAhead::PackingAhead(const char* const* paths, const std::uint32_t* sizes, int count, int level, int threads)
    : paths_(paths), sizes_(sizes), level_(level), threads_(std::min(threads, WorkAhead::most_workers)) {
    if (threads_ < 2 || !plan_groups(count)) {
        threads_ = 1;
        group_starts_.reset();
        files_.reset();
        kept_.reset();
        costs_.reset();
        job_count_ = count;
    }
    work_.emplace(job_count_, threads_, produce, this, threads_ > 1 ? cost : nullptr, budget_,
                  threads_ > 1 ? kept : nullptr, threads_ > 1 ? drop : nullptr);
}

// Groups the files, prices each group and sets the budget: the workers times
// the costliest group. False when threads are not worth it or the tables
// cannot be had.
bool PackingAhead::plan_groups(int count) {
    if (count < 2) return false;
    group_starts_.reset(new (std::nothrow) int[static_cast<std::size_t>(count) + 1]);
    costs_.reset(new (std::nothrow) std::uint64_t[static_cast<std::size_t>(count)]);
    files_.reset(new (std::nothrow) FileSlot[static_cast<std::size_t>(count)]);
    if (!group_starts_ || !costs_ || !files_) return false;
    const int jobs = group_consecutive(count, memory_of, this, group_starts_.get(), costs_.get());
    std::uint64_t total = 0, largest = 0;
    for (int index = 0; index < count; ++index) total += sizes_[index];
    for (int job = 0; job < jobs; ++job) largest = std::max(largest, costs_[static_cast<std::size_t>(job)]);
    job_count_ = jobs;
    if (!threads_worth_it(total, jobs)) return false;
    kept_.reset(new (std::nothrow) std::uint64_t[static_cast<std::size_t>(WorkAhead::window_with_kept(jobs))]);
    budget_ = largest * static_cast<std::uint64_t>(threads_);
    return kept_ != nullptr;
}

// A file being packed takes its bytes and its stream's room.
std::uint64_t PackingAhead::memory_of(int file, const void* self) {
    const std::uint32_t size = static_cast<const PackingAhead*>(self)->sizes_[file];
    return size + std::uint64_t{packed_capacity(size)};
}

int PackingAhead::first_of(int job) const { return group_starts_ ? group_starts_[static_cast<std::size_t>(job)] : job; }

const PackedFile& PackingAhead::wait_for(int index) {
    if (!files_) {
        work_->wait_for(index);
        return lone_file_.file;
    }
    while (first_of(current_job_ + 1) <= index) ++current_job_;
    if (index == first_of(current_job_)) work_->wait_for(current_job_);
    return files_[static_cast<std::size_t>(index)].file;
}

void PackingAhead::release(int index) {
    // One thread keeps a block's room of up to 1 MiB for the next file; a
    // file in flight lets its block go, and its group goes with its last file.
    FileSlot& slot = files_ ? files_[static_cast<std::size_t>(index)] : lone_file_;
    if (files_ || slot.block_room > kept_buffer_bytes) {
        slot.block.reset();
        slot.block_room = 0;
    }
    if (!files_)
        work_->release(index);
    else if (index + 1 == first_of(current_job_ + 1))
        work_->release(current_job_);
}

void PackingAhead::FreeBytes::operator()(std::uint8_t* bytes) const { std::free(bytes); }

bool PackingAhead::hold_block(FileSlot& slot, std::uint32_t room) {
    if (slot.block && slot.block_room >= room) return true;
    slot.block.reset(static_cast<std::uint8_t*>(std::malloc(room > 0 ? room : 1)));
    slot.block_room = slot.block ? room : 0;
    return slot.block != nullptr;
}

// A packed block keeps only its length; a failed file keeps nothing.
void PackingAhead::cut_block(FileSlot& slot) {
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
    return static_cast<const PackingAhead*>(self)->kept_[static_cast<std::size_t>(slot)];
}

bool PackingAhead::produce(int job, int slot, int worker, void* self) {
    auto* packing = static_cast<PackingAhead*>(self);
    Worker& doer = packing->workers_[worker];
    bool had_memory = true;
    if (!packing->files_) {
        packing->pack(job, packing->lone_file_, doer);
    } else {
        std::uint64_t blocks = 0;
        for (int index = packing->first_of(job); index < packing->first_of(job + 1); ++index) {
            FileSlot& done = packing->files_[static_cast<std::size_t>(index)];
            packing->pack(index, done, doer);
            cut_block(done);
            blocks += done.block_room;
            had_memory = had_memory && done.file.outcome != PackedFile::Outcome::OutOfMemory;
        }
        packing->kept_[static_cast<std::size_t>(slot)] = blocks;
        // Short of memory, the group holds nothing: every file of it fails
        // alike, should the failure stand.
        if (!had_memory) {
            drop(job, slot, self);
            PackedFile failed;
            failed.outcome = PackedFile::Outcome::OutOfMemory;
            for (int index = packing->first_of(job); index < packing->first_of(job + 1); ++index)
                packing->files_[static_cast<std::size_t>(index)].file = failed;
        }
    }
    if (doer.data_room > kept_buffer_bytes || !had_memory) {
        doer.data.reset();
        doer.data_room = 0;
    }
    // A worker's deflater is made again when needed.
    if (!had_memory) {
        free_deflater(doer.deflater);
        doer.deflater = nullptr;
    }
    return had_memory;
}

// Lets go the blocks of the job's files; they are packed again.
void PackingAhead::drop(int job, int slot, void* self) {
    auto* packing = static_cast<PackingAhead*>(self);
    for (int index = packing->first_of(job); index < packing->first_of(job + 1); ++index) {
        FileSlot& file = packing->files_[static_cast<std::size_t>(index)];
        file.block.reset();
        file.block_room = 0;
    }
    packing->kept_[static_cast<std::size_t>(slot)] = 0;
}

// What the one-thread rebuild did between opening a file and writing its
// block, with every failure returned instead of acted on.
void PackingAhead::pack(int index, FileSlot& slot, Worker& worker) {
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
const std::uint8_t* PackingAhead::read_file(int index, FileSlot& slot, Worker& worker) {
    PackedFile& file = slot.file;
    const std::uint32_t size = sizes_[index];
    platform::File* source = paths_[index] != nullptr ? platform::file_open(paths_[index], platform::FileMode::Read)
                                                      : nullptr;
    if (source == nullptr) {
        file.outcome = PackedFile::Outcome::NotOpened;
        return nullptr;
    }
    if (!ensure_buffer_room(worker.data, worker.data_room, size)) {
        platform::file_close(source);
        file.outcome = PackedFile::Outcome::OutOfMemory;
        return nullptr;
    }
    std::uint8_t* data = worker.data.get();
    platform::FileStamp before;
    const bool known = platform::file_stamp(source, before);
    // In pieces, so that a meter can follow a large file.
    constexpr std::uint32_t piece = 8u << 20;
    slot.bytes_read.store(0, std::memory_order_relaxed);
    std::uint32_t done = 0;
    while (done < size && !platform::file_error(source)) {
        const std::uint32_t wanted = size - done < piece ? size - done : piece;
        const auto read = static_cast<std::uint32_t>(platform::file_read(source, data + done, wanted));
        done += read;
        slot.bytes_read.store(done, std::memory_order_relaxed);
        if (read < wanted) break;
    }
    file.length_read = done;
    const bool read_failed = platform::file_error(source);
    const bool unchanged = !read_failed && known && read_unchanged(source, before, size, file.length_read, file.stamp);
    platform::file_close(source);
    if (read_failed) {
        file.outcome = PackedFile::Outcome::ReadError;
        return nullptr;
    }
    if (!unchanged) {
        file.outcome = PackedFile::Outcome::Changed;
        return nullptr;
    }
    return data;
}
