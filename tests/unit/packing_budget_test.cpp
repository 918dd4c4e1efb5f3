// The budget of packing ahead gives way to what the update's tables and the
// old archive's directory hold, so that both together stay within what
// packing alone may take, and one piece always stays in flight.

#include <gtest/gtest.h>

#include <cstdint>

#include "pak/pieced_stream.h"
#include "update/packing_ahead.h"

TEST(PackingBudget, ShrinksByWhatTheTablesHoldDownToOnePiece) {
    const std::uint64_t one_piece = stream_piece_bytes + std::uint64_t{piece_capacity(stream_piece_bytes)};
    const std::uint64_t mib = std::uint64_t{1} << 20;
    for (int level = 1; level <= 9; ++level) {
        for (int threads = 1; threads <= 2; ++threads) {
            const int workers = PackingAhead::workers_for(level, threads);
            const std::uint64_t packers = static_cast<std::uint64_t>(workers) * piece_packer_bytes(level);
            const std::uint64_t alone = PackingAhead::budget_for(level, workers) + packers;
            for (const std::uint64_t held : {std::uint64_t{0}, mib, 9 * mib, 17 * mib, 34 * mib}) {
                SCOPED_TRACE(testing::Message() << "level " << level << ", " << workers << " workers, " << held
                                                << " bytes held");
                const std::uint64_t budget = PackingAhead::budget_for(level, workers, held);
                EXPECT_GE(budget, one_piece);
                if (held + packers + one_piece <= alone)
                    EXPECT_EQ(held + packers + budget, alone);
                else
                    EXPECT_EQ(budget, one_piece);
            }
        }
    }
}

TEST(PackingBudget, WorkersGiveWayToTheTablesAtTheLargeCompressors) {
    const std::uint64_t mib = std::uint64_t{1} << 20;
    // The paths and tables of 65,600 selected files with the longest names
    // take about 20 MiB.
    struct Case {
        int level;
        std::uint64_t held;
        std::uint64_t largest_job;
        int workers;
    };
    const Case cases[] = {
        {9, 0, ~std::uint64_t{0}, 2},        // two near-optimal compressors and one piece
        {9, 20 * mib, ~std::uint64_t{0}, 1},  // beside the largest selection: one
        {9, 20 * mib, 64 * 1024, 1},          // even where every file is small
        {6, 20 * mib, 64 * 1024, 2},          // small compressors still go two
        {6, 20 * mib, ~std::uint64_t{0}, 1},  // but not beside a piece
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "level " << c.level << ", " << c.held << " bytes held");
        EXPECT_EQ(PackingAhead::workers_for(c.level, 2, c.held, c.largest_job), c.workers);
    }
}
