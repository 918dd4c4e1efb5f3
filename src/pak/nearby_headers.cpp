/*
 * Reads entries' block headers into its own buffer of span bytes; a miss fetches, with one
 * positioned read, the header at hand and those of later entries close after it, so the next calls
 * are served from memory.
 */
#include "pak/nearby_headers.h"

#include <algorithm>

#include "pak/format.h"

bool NearbyHeaders::read(const BlockExtent* places, std::size_t count, std::size_t index, const std::uint8_t*& fields) {
    fields = nullptr;
    const std::int64_t offset = places[index].start;
    if (offset < 0 || offset + 4 > length_) return true;
    const std::int64_t wanted_end = std::min(offset + 8, length_);
    if (offset < start_ || wanted_end > start_ + held_) {
        std::int64_t end = wanted_end;
        for (std::size_t next = index + 1; next < count; ++next) {
            const std::int64_t place = places[next].start;
            // The read stops growing at the first later entry that lies before this one or whose 8
            // bytes pass span; e.g. offset 1000 with the next at 1500 stretches it to 1508.
            if (place < offset || place + 8 > offset + span) break;
            end = std::max(end, std::min(place + 8, length_));
        }
        const std::size_t got = platform::file_read_at(file_, offset, bytes_, static_cast<std::size_t>(end - offset));
        if (platform::file_error(file_)) return false;
        start_ = offset;
        held_ = static_cast<std::int64_t>(got);
    }
    const std::int64_t there = start_ + held_ - offset;
    if (there < 4) return true;
    const std::uint8_t* at = bytes_ + (offset - start_);
    // Fewer than 8 bytes suit only a stored block, whose header is its 4-byte flag.
    if (there < 8 && read_le32(at) != block_stored) return true;
    fields = at;
    return true;
}
