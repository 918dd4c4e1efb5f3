// An arena of NUL-terminated texts, filled in order and never released
// before the end of the run. Its memory is taken in whole pages, touched only
// as far as it is filled, so that its pages can be given back for a while
// and taken again (platform::discard_pages).
#pragma once

#include <cstddef>
#include <memory>

constexpr std::size_t string_pool_bytes = 0x1040000;

struct PoolPages {
    void operator()(char* bytes) const;
};

struct StringPool {
    std::unique_ptr<char[], PoolPages> bytes;
    // The offset of the most recently carved text; the next text is carved
    // right after its terminator.
    std::size_t cursor = 0;

    // Takes the pool's memory and empties it; false when memory runs out.
    bool allocate();

    // Where a text of `length` bytes would be carved next (room for its
    // terminator included), or nullptr when it does not fit. Nothing is
    // carved until `keep` is called with the returned place.
    char* free_room(std::size_t length);
    // Makes the text written at `place` (from `free_room`) the newest text.
    void keep(const char* place);

    // Carves a copy of `text` (of `length` bytes); nullptr when it does not fit.
    char* carve(const char* text, std::size_t length);
};
