/*
 * Finds blocks that overlap the directory or an earlier block by cutting the file at every
 * extent's start and end, so each extent covers a run of whole pieces between cuts. Extents are
 * taken in directory order: one whose pieces are all unclaimed claims them, one that finds any
 * claimed piece is marked shared and claims nothing.
 */
#include "pak/block_claims.h"

#include <algorithm>
#include <memory>
#include <new>

namespace {

// Counts claimed pieces over positions 0 to size - 1 (a Fenwick tree).
class ClaimCounts {
public:
    explicit ClaimCounts(std::size_t size) : size_(size), counts_(new (std::nothrow) std::uint32_t[size + 1]()) {}
    bool ready() const { return counts_ != nullptr; }

    void claim(std::size_t position) {
        // at & (~at + 1) is at's lowest set bit; from at = 6 the step is 2.
        for (std::size_t at = position + 1; at <= size_; at += at & (~at + 1)) ++counts_[at];
    }

    // Claimed pieces among positions 0 to `end` - 1.
    std::uint64_t before(std::size_t end) const {
        std::uint64_t total = 0;
        for (std::size_t at = end; at > 0; at -= at & (~at + 1)) total += counts_[at];
        return total;
    }

private:
    std::size_t size_;
    std::unique_ptr<std::uint32_t[]> counts_;
};

}  // namespace

bool mark_shared_blocks(const BlockExtent* extents, std::size_t count, std::int64_t directory_end, bool* shared) {
    // Every start and end cuts the file into pieces; each extent covers a run
    // of whole pieces, and each piece is claimed at most once.
    std::unique_ptr<std::int64_t[]> cuts(new (std::nothrow) std::int64_t[2 * count + 1]);
    if (!cuts) return false;
    std::size_t cut_count = 0;
    for (std::size_t index = 0; index < count; ++index) {
        if (extents[index].end <= extents[index].start) continue;
        cuts[cut_count++] = extents[index].start;
        cuts[cut_count++] = extents[index].end;
    }
    std::int64_t* const first = cuts.get();
    std::sort(first, first + cut_count);
    cut_count = static_cast<std::size_t>(std::unique(first, first + cut_count) - first);
    ClaimCounts claims(cut_count);
    if (!claims.ready()) return false;

    for (std::size_t index = 0; index < count; ++index) {
        const BlockExtent& extent = extents[index];
        shared[index] = false;
        if (extent.end <= extent.start) continue;
        if (extent.start < directory_end) {
            shared[index] = true;
            continue;
        }
        const auto from = static_cast<std::size_t>(std::lower_bound(first, first + cut_count, extent.start) - first);
        const auto to = static_cast<std::size_t>(std::lower_bound(first, first + cut_count, extent.end) - first);
        // For [10,20) then [15,30) the cuts are 10, 15, 20, 30: the first claims pieces 0 and 1,
        // the second spans pieces 1 to 2, finds piece 1 claimed and is shared.
        if (claims.before(to) != claims.before(from)) {
            shared[index] = true;
            continue;
        }
        for (std::size_t piece = from; piece < to; ++piece) claims.claim(piece);
    }
    return true;
}
