/*
 * Tests `mark_shared_blocks`, which flags an entry when its half-open extent overlaps bytes
 * claimed by an earlier entry or lies before `directory_end`. Entries claim in index order, not
 * file order. A flagged entry and an empty extent claim nothing, and an empty extent is not
 * flagged even inside the header. The cases run with 100 as the directory's end and also cover
 * 65600 entries.
 */
#include "pak/block_claims.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// The fixed array holds 16 flags, so a case may give at most 16 extents.
std::vector<bool> shared(const std::vector<BlockExtent>& extents, std::int64_t directory_end = 100) {
    bool flags[16] = {};
    EXPECT_TRUE(mark_shared_blocks(extents.data(), extents.size(), directory_end, flags));
    return std::vector<bool>(flags, flags + extents.size());
}

TEST(MarkSharedBlocks, FirstClaimantKeepsItsBytes) {
    struct Case {
        const char* what;
        std::vector<BlockExtent> extents;
        std::vector<bool> expected;
    };
    const Case cases[] = {
        {"blocks one after another", {{100, 110}, {110, 120}, {120, 121}}, {false, false, false}},
        {"in any order", {{150, 160}, {100, 150}, {160, 170}}, {false, false, false}},
        {"one block for all", {{100, 200}, {100, 200}, {100, 200}}, {false, true, true}},
        {"inside another", {{100, 200}, {150, 160}}, {false, true}},
        {"around another", {{150, 160}, {100, 200}}, {false, true}},
        {"one byte in common", {{100, 151}, {150, 200}}, {false, true}},
        {"the later one loses, whatever comes first in the file", {{150, 200}, {100, 151}}, {false, true}},
        {"in the directory", {{99, 120}, {120, 130}}, {true, false}},
        {"in the header", {{0, 4}, {4, 8}}, {true, true}},
        {"a shared block claims nothing", {{100, 150}, {140, 170}, {160, 180}}, {false, true, false}},
        {"an unreadable block claims nothing", {{0, 0}, {100, 100}, {100, 110}}, {false, false, false}},
        {"a gap between blocks", {{100, 110}, {300, 310}, {200, 301}}, {false, false, true}},
        {"no entries", {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(shared(c.extents), c.expected);
    }
}

// Entries are built so that only the odd ones are flagged.
TEST(MarkSharedBlocks, ManyEntriesOnOneBlockAndManyOnTheirOwn) {
    // 65,600 entries, half of them on blocks of their own and half on the
    // first entry's block.
    constexpr std::size_t count = 65600;
    std::vector<BlockExtent> extents(count);
    for (std::size_t index = 0; index < count; ++index) {
        const auto start = static_cast<std::int64_t>(100 + 10 * index);
        // Entry 0's own block is {100, 110}, the same extent every odd entry repeats, so entry 0
        // claims it first and each odd entry loses it.
        extents[index] = index % 2 == 0 ? BlockExtent{start, start + 10} : BlockExtent{100, 110};
    }
    // `char` flags are used because `std::vector<bool>` has no `data()` to pass as `bool*`.
    std::vector<char> flags(count);
    ASSERT_TRUE(mark_shared_blocks(extents.data(), count, 100, reinterpret_cast<bool*>(flags.data())));
    for (std::size_t index = 0; index < count; ++index) ASSERT_EQ(flags[index] != 0, index % 2 == 1) << index;
}

}  // namespace
