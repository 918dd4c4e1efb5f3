/*
 * Writes the selected paths' pool, up to the last path's terminator, to a scratch file and gives
 * its whole pages back, then reads pages back as needed. `in_` marks which whole pages are back; a
 * tail shorter than a page never leaves memory. bring_in reads back the runs of pages under one
 * path while holding the monitor, and let_go_before discards the pages before a path. restore
 * reads back whatever is still out, closes the file and checks the pool against the fingerprint
 * taken at spill.
 */
#include "update/path_spill.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "pak/deflate_library.h"

namespace {

// The pool's bytes up to the terminator of its last path.
std::size_t paths_end(const SelectedFiles& selection) {
    if (selection.count <= 0) return 0;
    const char* last = selection.paths[static_cast<std::size_t>(selection.count - 1)];
    // Assumes the paths lie in pool order; a last path at offset 5000 and 9 characters long gives
    // 5010 bytes.
    return static_cast<std::size_t>(last - selection.pool.bytes.get()) + std::strlen(last) + 1;
}

// Holds the monitor for as long as it lives.
class Entered {
public:
    explicit Entered(platform::Monitor* monitor) : monitor_(monitor) { platform::monitor_enter(monitor_); }
    ~Entered() { platform::monitor_leave(monitor_); }
    Entered(const Entered&) = delete;
    Entered& operator=(const Entered&) = delete;

private:
    platform::Monitor* monitor_;
};

}  // namespace

PathSpill::~PathSpill() {
    if (guard_ != nullptr) platform::destroy_monitor(guard_);
}

std::size_t PathSpill::held_bytes(const SelectedFiles& selection) const {
    // While spilled, only the tail past the whole pages counts, not pages brought back in.
    return spilled() ? bytes_ - out_pages_ * page_bytes_ : paths_end(selection);
}

bool PathSpill::spill(const SelectedFiles& selection, const char* directory, std::size_t smallest) {
    if (spilled() || selection.count > selection.room) return false;
    const std::size_t bytes = paths_end(selection);
    const std::size_t page = platform::memory_page_bytes();
    // A pool under one page would give nothing back.
    if (bytes < smallest || bytes < page) return false;
    guard_ = guard_ != nullptr ? guard_ : platform::create_monitor();
    // One flag per whole page, all false: with 10000 bytes and 4096-byte pages, 2 pages go out and
    // the last 1808 bytes stay.
    in_.reset(new (std::nothrow) bool[bytes / page]());
    if (guard_ == nullptr || !in_) return false;
    platform::OwnedFile file(platform::open_scratch_file(directory));
    if (!file) return false;
    char* pool = selection.pool.bytes.get();
    // Seeking writes out what the file still buffers, for the reads at
    // offsets that follow.
    if (platform::file_write(file.get(), pool, bytes) != bytes || !platform::file_seek(file.get(), 0) ||
        platform::file_error(file.get()))
        return false;
    pool_ = pool;
    paths_ = selection.paths.data();
    count_ = selection.count;
    bytes_ = bytes;
    page_bytes_ = page;
    out_pages_ = bytes / page;
    let_go_below_ = 0;
    failed_ = false;
    fingerprint_ = bytes_fingerprint(reinterpret_cast<const std::uint8_t*>(pool), bytes);
    file_ = std::move(file);
    // Pages are given back only once the file holds them and the fingerprint is taken.
    platform::discard_pages(pool, out_pages_ * page);
    return true;
}

std::size_t PathSpill::page_of(const char* place) const {
    return static_cast<std::size_t>(place - pool_) / page_bytes_;
}

// Pages `first` to `end` - 1, of those given back at first.
bool PathSpill::read_pages(std::size_t first, std::size_t end) {
    char* const start = pool_ + first * page_bytes_;
    const std::size_t length = (end - first) * page_bytes_;
    if (!platform::restore_pages(start, length)) return false;
    return platform::file_read_at(file_.get(), static_cast<std::int64_t>(first * page_bytes_), start, length) ==
               length &&
           !platform::file_error(file_.get());
}

bool PathSpill::bring_in(std::int32_t index) {
    if (!spilled()) return true;
    const Entered entered(guard_);
    if (failed_) return false;
    const char* const begin = paths_[index];
    const char* const end = index + 1 < count_ ? paths_[index + 1] : pool_ + bytes_;
    // `end - 1` is this path's terminator; the tail page past `out_pages_` never went out.
    const std::size_t last = std::min(page_of(end - 1) + 1, out_pages_);
    for (std::size_t page = page_of(begin); page < last; ++page) {
        if (in_[page]) continue;
        // Consecutive pages still out are read in one call.
        std::size_t run = page + 1;
        while (run < last && !in_[run]) ++run;
        if (!read_pages(page, run)) {
            // The failure sticks: later calls return false without reading.
            failed_ = true;
            return false;
        }
        std::fill(in_.get() + page, in_.get() + run, true);
        page = run - 1;
    }
    return true;
}

void PathSpill::let_go_before(std::int32_t index) {
    if (!spilled() || index >= count_) return;
    const Entered entered(guard_);
    // The page holding `paths_[index]` is kept even where earlier paths share it.
    const std::size_t below = std::min(page_of(paths_[index]), out_pages_);
    for (std::size_t page = let_go_below_; page < below; ++page) {
        if (!in_[page]) continue;
        platform::discard_pages(pool_ + page * page_bytes_, page_bytes_);
        in_[page] = false;
    }
    // The mark only rises, so pages already let go are not scanned again.
    let_go_below_ = std::max(let_go_below_, below);
}

bool PathSpill::failed() const {
    if (!spilled()) return false;
    const Entered entered(guard_);
    return failed_;
}

bool PathSpill::restore() {
    if (!spilled()) return true;
    // A failure already seen skips the reading and makes the result false.
    bool whole = !failed_;
    for (std::size_t page = 0; whole && page < out_pages_; ++page) {
        if (in_[page]) continue;
        std::size_t run = page + 1;
        while (run < out_pages_ && !in_[run]) ++run;
        whole = read_pages(page, run);
        page = run - 1;
    }
    // With the file gone, spilled() is false from here on.
    file_.reset();
    in_.reset();
    return whole && bytes_fingerprint(reinterpret_cast<const std::uint8_t*>(pool_), bytes_) == fingerprint_;
}
