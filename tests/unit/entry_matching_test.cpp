#include <gtest/gtest.h>

#include <vector>

#include "read/archive_visit.h"

namespace {

struct MatchCase {
    const char* name;
    std::vector<const char*> patterns;
    bool selected;
};

class EntryMatches : public ::testing::TestWithParam<MatchCase> {};

TEST_P(EntryMatches, FollowsTheThreeRules) {
    const MatchCase& c = GetParam();
    EXPECT_EQ(entry_matches(c.name, c.patterns.data(), static_cast<std::int32_t>(c.patterns.size())), c.selected)
        << c.name;
}

INSTANTIATE_TEST_SUITE_P(
    Table, EntryMatches,
    ::testing::Values(
        MatchCase{"anything\\at\\all", {"*"}, true},
        MatchCase{"a.txt", {"x", "*"}, true},
        MatchCase{"a.txt", {"a.txt"}, true},
        MatchCase{"README.TXT", {"readme.txt"}, true},
        MatchCase{"readme.txt", {"README.TXT"}, true},
        MatchCase{"dir\\a.txt", {"dir"}, true},
        MatchCase{"DIR\\sub\\b.txt", {"dir"}, true},
        MatchCase{"dir", {"dir"}, true},
        MatchCase{"dir.txt", {"dir"}, false},
        MatchCase{"dirx\\a.txt", {"dir"}, false},
        MatchCase{"dir\\a.txt", {"dir\\"}, false},
        MatchCase{"dir\\\\a.txt", {"dir\\"}, true},
        MatchCase{"dir\\sub\\a.txt", {"dir\\sub"}, true},
        MatchCase{"a.txt", {"*.txt"}, false},
        MatchCase{"*.txt", {"*.txt"}, true},
        MatchCase{"a.txt", {"?.txt"}, false},
        MatchCase{"?.txt", {"?.txt"}, true},
        MatchCase{"a.txt", {"a*"}, false},
        MatchCase{"a.txt", {""}, false},
        MatchCase{"\\lead", {""}, true},
        MatchCase{"\xe9t\xe9.txt", {"\xc9T\xc9.TXT"}, false},  // only ASCII letters fold
        MatchCase{"\xe9t\xe9.txt", {"\xe9T\xe9.TXT"}, true},
        MatchCase{"a.txt", {}, false},
        MatchCase{"a", {"ab"}, false},
        MatchCase{"ab", {"a"}, false}));

}  // namespace
