/*
 * Tests PathSpill, which moves the paths of a SelectedFiles out of memory into a scratch directory
 * and brings them back on demand. The fixture carves paths of many lengths into the selection's
 * pool and keeps a copy of each. Each test then calls spill, reads paths through bring_in and
 * let_go_before, and finishes with restore; every entry of selection.paths must read as its copy.
 * When there are few paths or the directory is missing, the paths stay in memory, and bring_in and
 * restore still succeed.
 */
#include "update/path_spill.h"

#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "platform_scratch_directory.h"

namespace {

class PathSpillTest : public ScratchDirectory {
protected:
    // Members are built in declaration order, so `job` must come before `selection`, which binds
    // to a member of the job.
    const std::unique_ptr<UpdateJob> job = std::make_unique<UpdateJob>();
    SelectedFiles& selection = job->selection;
    std::vector<std::string> expected;

    // `count` paths of many lengths, carved in order as the search does.
    void select(int count) {
        // The pool must be allocated before anything is carved. An ASSERT here returns only from
        // select, not from the test.
        ASSERT_TRUE(selection.pool.allocate());
        // A fixed seed gives the same lengths on every run. Index 3, for example, gives "d3\"
        // followed by 1 to 220 'd' letters and then "3"; the index at the end keeps every path
        // distinct.
        std::mt19937 random(7);
        for (int index = 0; index < count; ++index) {
            std::string path(1, 'd');
            path.append(std::to_string(index % 16)).append(1, '\\');
            path.append(1 + random() % 220, static_cast<char>('a' + index % 26)).append(std::to_string(index));
            char* place = selection.pool.carve(path.c_str(), path.size());
            ASSERT_NE(place, nullptr);
            selection.paths[static_cast<std::size_t>(index)] = place;
            expected.push_back(path);
        }
        selection.count = count;
    }

    std::string directory(const char* below = "") const {
        std::string path = internal();
        path.append(1, '\\').append(below);
        return path;
    }
    // Reads through selection.paths, so it sees whatever place the spill has left that entry
    // pointing at.
    std::string path(int index) const { return selection.paths[static_cast<std::size_t>(index)]; }
};

TEST_F(PathSpillTest, PathsComeBackAsTheyWereWhereverTheyAreAskedFor) {
    select(3000);
    PathSpill spill;
    ASSERT_TRUE(spill.spill(selection, directory().c_str(), 0));
    // 3000 paths averaging over a hundred bytes fill hundreds of KiB, so less than 8 KiB held
    // shows they were moved out.
    EXPECT_LT(spill.held_bytes(selection), std::size_t{8192});

    // A walk in order that lets the pages behind it go, with a second thread
    // bringing in the paths ahead of it, and some far ahead asked for alone.
    std::thread ahead([&] {
        // Runs at the same time as the walk below, asking for every third path, including ones the
        // walk has already let go.
        for (int index = 0; index < selection.count; index += 3) EXPECT_TRUE(spill.bring_in(index));
    });
    for (int far : {2999, 1500, 77}) {
        EXPECT_TRUE(spill.bring_in(far));
        EXPECT_EQ(path(far), expected[static_cast<std::size_t>(far)]);
    }
    int wrong = 0;
    for (int index = 0; index < selection.count && wrong < 3; ++index) {
        EXPECT_TRUE(spill.bring_in(index));
        if (path(index) != expected[static_cast<std::size_t>(index)]) ++wrong;
        // Let go only after the check, so the path just compared is never released first.
        spill.let_go_before(index + 1);
    }
    ahead.join();
    EXPECT_EQ(wrong, 0);
    EXPECT_FALSE(spill.failed());

    ASSERT_TRUE(spill.restore());
    for (int index = 0; index < selection.count; ++index)
        ASSERT_EQ(path(index), expected[static_cast<std::size_t>(index)]) << index;
}

TEST_F(PathSpillTest, FewPathsOrNoScratchFileLeaveThePathsInMemory) {
    select(40);
    PathSpill few;
    EXPECT_FALSE(few.spill(selection, directory().c_str()));
    EXPECT_FALSE(few.spilled());
    // Paths are carved back to back, so the bytes held run to the end of the last path: its offset
    // from the pool's start, plus its length, plus its NUL.
    EXPECT_EQ(few.held_bytes(selection),
              static_cast<std::size_t>(selection.paths[39] - selection.pool.bytes.get()) + expected[39].size() + 1);

    PathSpill nowhere;
    // The directory does not exist, so spill fails and the paths stay where they were carved.
    EXPECT_FALSE(nowhere.spill(selection, directory("missing\\").c_str(), 0));
    EXPECT_TRUE(nowhere.bring_in(3));
    EXPECT_TRUE(nowhere.restore());
    EXPECT_EQ(path(39), expected[39]);
}

}  // namespace
