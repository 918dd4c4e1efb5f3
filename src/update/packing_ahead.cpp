#include "update/packing_ahead.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "core/job_groups.h"
#include "pak/codec.h"
#include "pak/deflate_library.h"
#include "pak/format.h"
#include "platform/owned_handles.h"
#include "platform/platform.h"
#include "update/path_spill.h"

namespace {

// A worker's read buffer larger than this is let go after its job, so that
// idle workers hold little.
constexpr std::uint32_t kept_buffer_bytes = 256u * 1024;

// What packing may take: the jobs in flight (a file or a piece being packed
// takes its bytes and its stream's room), the blocks packed and not yet
// written, and every worker's compressor. With the program itself, its
// tables and the buffers of the archive's copy, adding stays within 32 MiB.
constexpr std::uint64_t packing_memory_bytes = std::uint64_t{19} << 20;
// Where the compressors are large (libdeflate's levels 10 to 12, 9 MB each),
// packing may take up to this much, so that two workers still pack, one
// piece in flight between them: the files below one piece, which most files
// are, then go two at a time.
constexpr std::uint64_t packing_memory_ceiling = std::uint64_t{27} << 20;

// A file is read in steps of this size, so that a meter can follow it.
constexpr std::uint32_t read_step = 1u << 20;

// Workers are worth it only where jobs are, on average, large enough to take
// longer to deflate than to hand over.
bool threads_worth_it(std::uint64_t total_bytes, int jobs) {
    constexpr std::uint64_t smallest_average = 16 * 1024;
    return jobs >= 2 && total_bytes / static_cast<std::uint64_t>(jobs) >= smallest_average;
}

std::uint64_t piece_job_cost(std::uint32_t size) { return size + std::uint64_t{piece_capacity(size)}; }

// What the largest file takes while it is packed whole, or a piece of it.
std::uint64_t largest_job(const std::uint32_t* sizes, int count) {
    std::uint32_t largest = 0;
    for (int index = 0; index < count; ++index) largest = std::max(largest, sizes[index]);
    largest = std::min(largest, stream_piece_bytes);
    return largest + std::uint64_t{packed_capacity(largest)} + 4;
}

}  // namespace

std::uint64_t PackingAhead::budget_for(int level, int threads, std::uint64_t held) {
    const std::uint64_t packers = static_cast<std::uint64_t>(threads) * piece_packer_bytes(level);
    const std::uint64_t one_piece = piece_job_cost(stream_piece_bytes);
    // Where the compressors are large, fewer pieces are in flight; what the
    // tables hold comes off the top. One piece always goes.
    const std::uint64_t cap = std::min(packing_memory_ceiling, std::max(packing_memory_bytes, packers + one_piece));
    const std::uint64_t room = cap > held ? cap - held : 0;
    return packers + one_piece < room ? room - packers : one_piece;
}

int PackingAhead::workers_for(int level, int threads, std::uint64_t held, std::uint64_t largest_job) {
    // Each worker keeps a packer; with the tables and the largest job in
    // flight they must fit within the ceiling.
    const std::uint64_t taken = held + std::min(largest_job, piece_job_cost(stream_piece_bytes));
    const std::uint64_t room = packing_memory_ceiling > taken ? packing_memory_ceiling - taken : 0;
    const std::uint64_t fit = room / std::max<std::uint64_t>(piece_packer_bytes(level), 1);
    return static_cast<int>(
        std::max<std::uint64_t>(1, std::min<std::uint64_t>(fit, static_cast<std::uint64_t>(threads))));
}

PackingAhead::PackingAhead(const char* const* paths, const std::uint32_t* sizes, int count, int level, int threads,
                           std::uint64_t held, PathSpill* spill)
    : paths_(paths), spill_(spill), sizes_(sizes), level_(level),
      threads_(workers_for(level, std::min(threads, WorkAhead::most_workers),
                           held + static_cast<std::uint64_t>(count > 0 ? count : 0) * bytes_per_file,
                           largest_job(sizes, count))) {
    progress_.reset(new (std::nothrow) std::atomic<std::uint64_t>[static_cast<std::size_t>(count > 0 ? count : 1)]());
    bool planned = progress_ && plan_jobs(count, threads_ >= 2);
    if (planned && threads_ >= 2) {
        std::uint64_t total = 0;
        for (int index = 0; index < count; ++index) total += sizes_[index];
        if (!threads_worth_it(total, job_count_)) {
            threads_ = 1;
            planned = plan_jobs(count, false);
        }
    }
    if (threads_ < 2) threads_ = 1;
    const int window = threads_ > 1 ? WorkAhead::window_with_kept(job_count_) : 1;
    slots_.reset(new (std::nothrow) JobSlot[static_cast<std::size_t>(window)]);
    kept_.reset(new (std::nothrow) std::uint64_t[static_cast<std::size_t>(window)]());
    planned_ = planned && slots_ && kept_;
    if (!planned_) {
        job_count_ = 0;
        return;
    }
    const std::uint64_t own_tables = static_cast<std::uint64_t>(count) * bytes_per_file +
                                     static_cast<std::uint64_t>(job_count_) * (sizeof(Job) + sizeof(std::uint64_t)) +
                                     static_cast<std::uint64_t>(window) * (sizeof(JobSlot) + sizeof(std::uint64_t));
    budget_ = threads_ > 1 ? budget_for(level_, threads_, held + own_tables) : 0;
    if (threads_ > 1 && budget_ < 2 * piece_job_cost(stream_piece_bytes)) guess_rooms(count);
    work_.emplace(job_count_, threads_, produce, this, threads_ > 1 ? cost : nullptr, budget_,
                  threads_ > 1 ? kept : nullptr, threads_ > 1 ? drop : nullptr, threads_ > 1 ? rest : nullptr);
}

// Where two pieces with their full rooms do not fit the budget (the
// compressors are large), each piece of a file is charged and given the room
// its file's sample says its stream needs, so that it leaves the rest of the
// budget to the jobs beside it: the files before and after it, or a second
// piece where the budget holds two. The samples are read here, before any
// job is taken. A piece whose stream does not fit its room is packed again
// with the full room (pack_piece_of), to the same bytes.
void PackingAhead::guess_rooms(int count) {
    Worker& planner = workers_[0];
    if (!ready(planner)) return;
    std::uint8_t* const sample = planner.whole_sample.data();
    for (int index = 0; index < count; ++index) {
        const std::uint32_t pieces = pieces_of(index);
        if (pieces == 0 || !read_sample(index, sample)) continue;
        const std::uint32_t last_size = sizes_[index] - (pieces - 1) * stream_piece_bytes;
        const std::uint32_t room = guessed_piece_room(planner.packer, sample, stream_piece_bytes);
        const std::uint32_t last_room = guessed_piece_room(planner.packer, sample, last_size);
        for (std::uint32_t piece = 0; piece < pieces; ++piece) {
            const bool last = piece + 1 == pieces;
            costs_[static_cast<std::size_t>(job_of(index)) + piece] =
                last ? last_size + std::uint64_t{last_room} : stream_piece_bytes + std::uint64_t{room};
        }
    }
}

// The weighing sample of file `index` as its search sized it; false where
// the file cannot be opened or read, or ends early.
bool PackingAhead::read_sample(int index, std::uint8_t* sample) const {
    const char* path = path_of(index);
    if (path == nullptr) return false;
    platform::OwnedFile source(platform::file_open(path, platform::FileMode::Read));
    if (!source) return false;
    for (std::uint32_t slice = 0; slice < weighing_sample_slices; ++slice) {
        const std::uint64_t start = weighing_slice_start(sizes_[index], slice);
        if (!platform::file_seek(source.get(), static_cast<std::int64_t>(start)) ||
            platform::file_read(source.get(), sample + std::size_t{slice} * weighing_slice_bytes,
                                weighing_slice_bytes) != weighing_slice_bytes)
            return false;
    }
    return true;
}

// The path of file `index`, brought in where it was spilled; nullptr for a
// file left out, or where it could not be brought in (the spill tells).
const char* PackingAhead::path_of(int index) const {
    const char* path = paths_[index];
    return path == nullptr || spill_ == nullptr || spill_->bring_in(index) ? path : nullptr;
}

std::uint32_t PackingAhead::pieces_of(int index) const {
    const std::uint32_t size = sizes_[index];
    return size > largest_whole_file ? stream_piece_count(size) : 0;
}

// The jobs: with `grouped`, consecutive small files together; every file in
// pieces a job for each piece. Each job is priced by the memory it takes
// while it is packed. False when the tables cannot be had.
bool PackingAhead::plan_jobs(int count, bool grouped) {
    const auto groups_room = static_cast<std::size_t>(count) + 1;
    std::unique_ptr<int[]> starts(new (std::nothrow) int[groups_room]);
    std::unique_ptr<std::uint64_t[]> weights(new (std::nothrow) std::uint64_t[groups_room]);
    file_jobs_.reset(new (std::nothrow) int[groups_room]);
    if (!starts || !weights || !file_jobs_) return false;
    int groups = count;
    if (grouped) {
        groups = group_consecutive(count, memory_of, this, starts.get(), weights.get());
    } else {
        for (int index = 0; index <= count; ++index) starts[static_cast<std::size_t>(index)] = index;
        for (int index = 0; index < count; ++index) weights[static_cast<std::size_t>(index)] = memory_of(index, this);
    }
    std::size_t jobs = 0;
    for (int group = 0; group < groups; ++group) {
        const std::uint32_t pieces = pieces_of(starts[static_cast<std::size_t>(group)]);
        jobs += pieces > 0 ? pieces : 1;
    }
    jobs_.reset(new (std::nothrow) Job[jobs > 0 ? jobs : 1]);
    costs_.reset(new (std::nothrow) std::uint64_t[jobs > 0 ? jobs : 1]);
    if (!jobs_ || !costs_) return false;
    int job = 0;
    for (int group = 0; group < groups; ++group) {
        const int first = starts[static_cast<std::size_t>(group)];
        const int end = starts[static_cast<std::size_t>(group) + 1];
        for (int index = first; index < end; ++index) file_jobs_[static_cast<std::size_t>(index)] = job;
        const std::uint32_t pieces = pieces_of(first);
        if (pieces == 0) {
            jobs_[static_cast<std::size_t>(job)] = Job{first, end, whole};
            costs_[static_cast<std::size_t>(job)] = weights[static_cast<std::size_t>(group)];
            ++job;
            continue;
        }
        // A file in pieces is heavier than a group takes: it is alone.
        for (std::uint32_t piece = 0; piece < pieces; ++piece) {
            const std::uint64_t offset = std::uint64_t{piece} * stream_piece_bytes;
            const auto size =
                static_cast<std::uint32_t>(std::min<std::uint64_t>(stream_piece_bytes, sizes_[first] - offset));
            jobs_[static_cast<std::size_t>(job)] = Job{first, end, piece};
            costs_[static_cast<std::size_t>(job)] = piece_job_cost(size);
            ++job;
        }
    }
    job_count_ = job;
    return true;
}

// A file being packed whole takes its bytes, its stream's room and, while
// its job is in flight, its place in the job's slot.
std::uint64_t PackingAhead::memory_of(int file, const void* self) {
    const std::uint32_t size = static_cast<const PackingAhead*>(self)->sizes_[file];
    return size + std::uint64_t{packed_capacity(size)} + sizeof(FileSlot);
}

// Where the result of file `index`, packed whole, is while its job holds it.
PackingAhead::FileSlot& PackingAhead::result_of(int index) {
    const int job = job_of(index);
    JobSlot& slot = slots_[static_cast<std::size_t>(job % work_->window())];
    if (!slot.group) return slot.one;
    return slot.group[static_cast<std::size_t>(index - jobs_[static_cast<std::size_t>(job)].first_file)];
}

const PackedFile& PackingAhead::wait_for(int index) {
    const std::uint32_t pieces = pieces_of(index);
    if (pieces > 0) {
        pieces_released_ = 0;
        in_pieces_ = PackedFile{};
        in_pieces_.pieces = pieces;
        return in_pieces_;
    }
    const int job = job_of(index);
    if (index == jobs_[static_cast<std::size_t>(job)].first_file) work_->wait_for(job);
    return result_of(index).file;
}

const PackedFile& PackingAhead::wait_for_piece(int index, std::uint32_t piece) {
    const int slot = work_->wait_for(job_of(index) + static_cast<int>(piece));
    return slots_[static_cast<std::size_t>(slot)].one.file;
}

void PackingAhead::release_piece(int index, std::uint32_t piece) {
    const int job = job_of(index) + static_cast<int>(piece);
    const int slot = job % work_->window();
    slots_[static_cast<std::size_t>(slot)].one.block.reset();
    work_->release(job);
    pieces_released_ = piece + 1;
}

void PackingAhead::release(int index) {
    const std::uint32_t pieces = pieces_of(index);
    if (pieces > 0) {
        // Without workers a piece is packed only when it is waited for: the
        // pieces not waited for need nothing. Workers take every piece, and
        // each is waited for in order before it is let go.
        const bool packed_when_waited_for = work_->done_when_waited_for();
        for (std::uint32_t piece = pieces_released_; piece < pieces; ++piece) {
            if (!packed_when_waited_for) wait_for_piece(index, piece);
            release_piece(index, piece);
        }
        return;
    }
    result_of(index).block.reset();
    const int job = job_of(index);
    if (index + 1 != jobs_[static_cast<std::size_t>(job)].end_file) return;
    slots_[static_cast<std::size_t>(job % work_->window())].group.reset();
    work_->release(job);
}

// A packed block keeps only its length; a failure keeps nothing.
void PackingAhead::cut_block(LargeBuffer& block, PackedFile& packed) {
    if (packed.outcome != PackedFile::Outcome::Packed) {
        block.reset();
        return;
    }
    block.cut(packed.length);
    packed.bytes = block.get();
}

// A job's cost, and with spilled paths what the paths of its files take
// while they are brought in.
std::uint64_t PackingAhead::cost(int job, const void* self) {
    const auto* packing = static_cast<const PackingAhead*>(self);
    const Job& work = packing->jobs_[static_cast<std::size_t>(job)];
    const std::uint64_t paths =
        packing->spill_ != nullptr ? static_cast<std::uint64_t>(work.end_file - work.first_file) * path_room : 0;
    return packing->costs_[static_cast<std::size_t>(job)] + paths;
}

std::uint64_t PackingAhead::kept(int slot, const void* self) {
    return static_cast<const PackingAhead*>(self)->kept_[static_cast<std::size_t>(slot)];
}

bool PackingAhead::produce(int job, int slot, int worker, void* self) {
    auto* packing = static_cast<PackingAhead*>(self);
    Worker& doer = packing->workers_[worker];
    const Job& work = packing->jobs_[static_cast<std::size_t>(job)];
    JobSlot& held = packing->slots_[static_cast<std::size_t>(slot)];
    std::uint64_t blocks = 0;
    bool had_memory = true;
    if (work.piece != whole) {
        if (!packing->pack_piece_of(work.first_file, work.piece, job, held.one, doer)) {
            // Packed again with its full room when waited for: nothing is kept.
            drop(job, slot, self);
            doer.data.reset();
            return false;
        }
        cut_block(held.one.block, held.one.file);
        blocks = held.one.block.room();
        had_memory = held.one.file.outcome != PackedFile::Outcome::OutOfMemory;
    } else {
        const auto files = static_cast<std::size_t>(work.end_file - work.first_file);
        held.group.reset();
        if (files > 1) {
            held.group.reset(new (std::nothrow) FileSlot[files]);
            had_memory = held.group != nullptr;
            blocks = files * sizeof(FileSlot);
        }
        for (int index = work.first_file; had_memory && index < work.end_file; ++index) {
            FileSlot& done = files > 1 ? held.group[static_cast<std::size_t>(index - work.first_file)] : held.one;
            packing->pack(index, done, doer);
            cut_block(done.block, done.file);
            blocks += done.block.room();
            had_memory = done.file.outcome != PackedFile::Outcome::OutOfMemory;
        }
    }
    packing->kept_[static_cast<std::size_t>(slot)] = blocks;
    // Short of memory, the job holds nothing: every file of it fails alike,
    // should the failure stand.
    if (!had_memory) {
        drop(job, slot, self);
        held.one.file = PackedFile{};
        held.one.file.outcome = PackedFile::Outcome::OutOfMemory;
    }
    if (doer.data.room() > kept_buffer_bytes || !had_memory) doer.data.reset();
    // A worker's packer is made again when needed.
    if (!had_memory) {
        free_piece_packer(doer.packer);
        doer.packer = nullptr;
    }
    return had_memory;
}

// Lets go the blocks of the job; they are packed again.
void PackingAhead::drop(int job, int slot, void* self) {
    static_cast<void>(job);
    auto* packing = static_cast<PackingAhead*>(self);
    JobSlot& held = packing->slots_[static_cast<std::size_t>(slot)];
    held.one.block.reset();
    held.group.reset();
    packing->kept_[static_cast<std::size_t>(slot)] = 0;
}

// The stopped workers' packers and buffers go back; the first worker's
// serve the waiting thread. The slots hold nothing between jobs.
void PackingAhead::rest(int, void* self) {
    auto* packing = static_cast<PackingAhead*>(self);
    for (int index = 1; index < WorkAhead::most_workers; ++index) {
        Worker& idle = packing->workers_[index];
        free_piece_packer(idle.packer);
        idle.packer = nullptr;
        idle.data.reset();
    }
}

bool PackingAhead::ready(Worker& worker) {
    if (worker.packer == nullptr) worker.packer = create_piece_packer(level_);
    return worker.packer != nullptr;
}

// What the one-thread rebuild did between opening a file and writing its
// block, with every failure returned instead of acted on.
void PackingAhead::pack(int index, FileSlot& slot, Worker& worker) {
    PackedFile& file = slot.file;
    file = PackedFile{};
    std::atomic<std::uint64_t>& progress = progress_[static_cast<std::size_t>(index)];
    progress.store(0, std::memory_order_relaxed);
    const std::uint32_t size = sizes_[index];
    if (!read_part(index, 0, size, true, file, worker, progress)) return;
    const std::uint32_t room = packed_capacity(file.length_read);
    if (!ready(worker) || !slot.block.hold(room)) {
        file.outcome = PackedFile::Outcome::OutOfMemory;
        return;
    }
    const DeflateOutcome outcome = deflate_buffer(piece_packer_deflater(worker.packer), worker.data.get(),
                                                  file.length_read, slot.block.get(), room);
    if (outcome.failure != 0) {
        file.outcome = outcome.failure == deflate_no_memory ? PackedFile::Outcome::OutOfMemory
                                                            : PackedFile::Outcome::LibraryFailure;
        file.library_code = outcome.failure;
        return;
    }
    file.flag = block_deflated;
    file.bytes = slot.block.get();
    file.length = outcome.length;
}

// Piece `piece` of file `index` (job `job`): read on its own and packed to
// join the pieces before and after it, in the room its job is charged for.
// False where its stream did not fit that room, which was guessed: the job
// is then charged the full room, to be packed again with it.
bool PackingAhead::pack_piece_of(int index, std::uint32_t piece, int job, FileSlot& slot, Worker& worker) {
    PackedFile& packed = slot.file;
    packed = PackedFile{};
    const std::uint64_t offset = std::uint64_t{piece} * stream_piece_bytes;
    const auto wanted = static_cast<std::uint32_t>(std::min<std::uint64_t>(stream_piece_bytes, sizes_[index] - offset));
    const bool planned_last = piece + 1 == pieces_of(index);
    if (!read_part(index, offset, wanted, planned_last, packed, worker, progress_[static_cast<std::size_t>(index)],
                   true))
        return true;
    std::uint64_t& charged = costs_[static_cast<std::size_t>(job)];
    const std::uint32_t full = piece_capacity(packed.length_read);
    const std::uint32_t room = static_cast<std::uint32_t>(std::min<std::uint64_t>(full, charged - wanted));
    if (!ready(worker) || !slot.block.hold(room)) {
        packed.outcome = PackedFile::Outcome::OutOfMemory;
        return true;
    }
    // A piece that found the file's end ends the stream.
    packed.last = planned_last || packed.length_read < wanted;
    const PackedPiece outcome =
        pack_piece(worker.packer, worker.data.get(), packed.length_read, packed.last,
                   worker.whole_sample_read ? worker.whole_sample.data() : nullptr, slot.block.get(), room);
    if (outcome.failure == piece_no_room && room < full) {
        charged = piece_job_cost(wanted);
        return false;
    }
    if (outcome.failure != 0) {
        packed.outcome =
            outcome.failure == piece_no_memory ? PackedFile::Outcome::OutOfMemory : PackedFile::Outcome::LibraryFailure;
        packed.library_code = outcome.failure;
        return true;
    }
    packed.flag = block_deflated;
    packed.bytes = slot.block.get();
    packed.length = outcome.length;
    packed.adler = outcome.adler;
    return true;
}

// Reads up to `wanted` bytes of file `index` from `offset` into the
// worker's buffer, counting them in `progress`, and `with_whole_sample` the
// whole file's weighing sample as well, in the same look at the file. With
// `to_end` the read must reach the file's end: a file that holds more than
// was read changed. True with the bytes read in `packed.length_read`; false
// with the outcome set.
bool PackingAhead::read_part(int index, std::uint64_t offset, std::uint32_t wanted, bool to_end, PackedFile& packed,
                             Worker& worker, std::atomic<std::uint64_t>& progress, bool with_whole_sample) {
    const char* path = path_of(index);
    platform::OwnedFile source(path != nullptr ? platform::file_open(path, platform::FileMode::Read) : nullptr);
    if (!source) {
        packed.outcome = PackedFile::Outcome::NotOpened;
        return false;
    }
    if (!worker.data.hold(wanted)) {
        packed.outcome = PackedFile::Outcome::OutOfMemory;
        return false;
    }
    std::uint8_t* data = worker.data.get();
    platform::FileStamp before;
    const bool known = platform::file_stamp(source.get(), before);
    bool read_failed = offset > 0 && !platform::file_seek(source.get(), static_cast<std::int64_t>(offset));
    std::uint32_t done = 0;
    while (!read_failed && done < wanted && !platform::file_error(source.get())) {
        const std::uint32_t step = std::min(wanted - done, read_step);
        const auto read = static_cast<std::uint32_t>(platform::file_read(source.get(), data + done, step));
        done += read;
        progress.fetch_add(read, std::memory_order_relaxed);
        if (read < step) break;
    }
    packed.length_read = done;
    worker.whole_sample_read = false;
    if (!read_failed && with_whole_sample) read_failed = !read_whole_sample(index, source.get(), offset, done, worker);
    read_failed = read_failed || platform::file_error(source.get());
    if (read_failed) {
        packed.outcome = PackedFile::Outcome::ReadError;
        return false;
    }
    // The same file before and after; at its end, no byte more than was read.
    // (Some files of the system report a size larger than what they hold.)
    const bool unchanged = known && platform::file_stamp(source.get(), packed.stamp) && packed.stamp == before &&
                           (!to_end || done < wanted || packed.stamp.size <= offset + done);
    if (!unchanged) {
        packed.outcome = PackedFile::Outcome::Changed;
        return false;
    }
    return true;
}

// The weighing sample of file `index` as its search sized it, its slices
// taken from the `length_read` bytes just read at `offset` where they lie in
// them and read from `source` where not. A file that ends before a slice
// does leaves the sample unread. False on a read error.
bool PackingAhead::read_whole_sample(int index, platform::File* source, std::uint64_t offset, std::uint32_t length_read,
                                     Worker& worker) {
    const std::uint64_t size = sizes_[index];
    const std::uint64_t read_end = offset + length_read;
    if (size < weighing_slice_bytes) return true;
    for (std::uint32_t slice = 0; slice < weighing_sample_slices; ++slice) {
        const std::uint64_t start = weighing_slice_start(size, slice);
        std::uint8_t* const into = worker.whole_sample.data() + std::size_t{slice} * weighing_slice_bytes;
        if (start >= offset && start + weighing_slice_bytes <= read_end) {
            std::memcpy(into, worker.data.get() + (start - offset), weighing_slice_bytes);
            continue;
        }
        if (!platform::file_seek(source, static_cast<std::int64_t>(start))) return false;
        if (platform::file_read(source, into, weighing_slice_bytes) != weighing_slice_bytes)
            return !platform::file_error(source);
    }
    worker.whole_sample_read = true;
    return true;
}
