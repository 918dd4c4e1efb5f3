// The selected paths written out to a scratch file while the files are
// packed, their pages given back, so that the largest selection and the
// largest packers do not take memory at once. Each path is read back in when
// the packing comes to its file, its pages given back again once the files
// on them are written, and the whole pool is read back once the packing is
// done. The paths keep their addresses throughout.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "platform/owned_handles.h"
#include "platform/platform.h"
#include "update/update_job.h"

class PathSpill {
public:
    // From this many bytes of paths on, they are spilled.
    static constexpr std::size_t smallest_spilled = std::size_t{1} << 20;

    PathSpill() = default;
    ~PathSpill();
    PathSpill(const PathSpill&) = delete;
    PathSpill& operator=(const PathSpill&) = delete;

    // Writes the paths of `selection` (all of its pool up to the last) to a
    // scratch file in `directory` and gives back their pages, where they take
    // at least `smallest` bytes. False, with nothing changed, where they are
    // fewer or the file cannot be made or written: the paths then stay.
    bool spill(const SelectedFiles& selection, const char* directory, std::size_t smallest = smallest_spilled);
    bool spilled() const { return file_ != nullptr; }
    // The bytes of paths that stay in memory meanwhile.
    std::size_t held_bytes(const SelectedFiles& selection) const;

    // Makes the path of file `index` readable, reading its pages back in
    // where they are out. Any thread may call it. False when they could not
    // be read back, which stays so (failed()).
    bool bring_in(std::int32_t index);
    // Gives back the pages that hold only the paths of the files before
    // `index`, which are done with until restore.
    void let_go_before(std::int32_t index);
    bool failed() const;

    // Reads every path back in and lets the file go. False when they cannot
    // be read or are not the bytes written out.
    bool restore();

private:
    std::size_t page_of(const char* place) const;
    bool read_pages(std::size_t first, std::size_t end);

    platform::OwnedFile file_;
    platform::Monitor* guard_ = nullptr;
    char* pool_ = nullptr;
    const char* const* paths_ = nullptr;
    std::int32_t count_ = 0;
    std::size_t bytes_ = 0;  // the pool's bytes written out
    std::size_t page_bytes_ = 0;
    std::size_t out_pages_ = 0;   // the whole pages given back at first
    std::unique_ptr<bool[]> in_;  // per page: read back in
    std::size_t let_go_below_ = 0;
    std::uint64_t fingerprint_ = 0;
    bool failed_ = false;
};
