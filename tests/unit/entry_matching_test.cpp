/*
 * Checks entry_matches against a table of names and pattern lists, each case saying whether the
 * name is selected. A lone "*" selects any name, and a pattern equal to the name, with only ASCII
 * letters folded, selects it. A pattern naming a directory selects everything under it, and "*" or
 * "?" anywhere else is matched literally. case_name turns each case into a readable test name, and
 * PrintTo shows the case when it fails.
 */
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "read/entry_matching.h"
#include "spelled_names.h"

namespace {

struct MatchCase {
    const char* name;
    std::vector<const char*> patterns;
    bool selected;
};

// gtest finds this by argument lookup and prints the case in failure messages instead of its raw
// bytes.
void PrintTo(const MatchCase& c, std::ostream* out) {
    *out << "name '" << c.name << "', patterns";
    for (const char* pattern : c.patterns) *out << " '" << pattern << "'";
    *out << (c.selected ? ", selected" : ", passed over");
}

// "a_dot_txt_by_x_or_star_selected"
std::string case_name(const ::testing::TestParamInfo<MatchCase>& info) {
    const MatchCase& c = info.param;
    std::string name = spelled(c.name) + "_by";
    // Without this, a case with an empty pattern list would get no pattern part in its name at
    // all.
    if (c.patterns.empty()) name += "_no_pattern";
    // The first pattern is joined with "_", each later one with "_or_".
    for (std::size_t i = 0; i < c.patterns.size(); ++i) name += (i == 0 ? "_" : "_or_") + spelled(c.patterns[i]);
    return name + (c.selected ? "_selected" : "_passed_over");
}

class EntryMatches : public ::testing::TestWithParam<MatchCase> {};

TEST_P(EntryMatches, FollowsTheThreeRules) {
    const MatchCase& c = GetParam();
    // The count is narrowed to the int32 that entry_matches takes; for the case with no patterns
    // it is zero, and the case expects the name to be passed over.
    EXPECT_EQ(entry_matches(c.name, c.patterns.data(), static_cast<std::int32_t>(c.patterns.size())), c.selected)
        << c.name;
}

INSTANTIATE_TEST_SUITE_P(
    Table, EntryMatches,
    ::testing::Values(MatchCase{"anything\\at\\all", {"*"}, true}, MatchCase{"a.txt", {"x", "*"}, true},
                      MatchCase{"a.txt", {"a.txt"}, true}, MatchCase{"README.TXT", {"readme.txt"}, true},
                      MatchCase{"readme.txt", {"README.TXT"}, true}, MatchCase{"dir\\a.txt", {"dir"}, true},
                      MatchCase{"DIR\\sub\\b.txt", {"dir"}, true}, MatchCase{"dir", {"dir"}, true},
                      MatchCase{"dir.txt", {"dir"}, false}, MatchCase{"dirx\\a.txt", {"dir"}, false},
                      MatchCase{"dir\\a.txt", {"dir\\"}, false}, MatchCase{"dir\\\\a.txt", {"dir\\"}, true},
                      MatchCase{"dir\\sub\\a.txt", {"dir\\sub"}, true}, MatchCase{"a.txt", {"*.txt"}, false},
                      MatchCase{"*.txt", {"*.txt"}, true}, MatchCase{"a.txt", {"?.txt"}, false},
                      MatchCase{"?.txt", {"?.txt"}, true}, MatchCase{"a.txt", {"a*"}, false},
                      MatchCase{"a.txt", {""}, false}, MatchCase{"\\lead", {""}, true},
                      MatchCase{"\xe9t\xe9.txt", {"\xc9T\xc9.TXT"}, false},  // only ASCII letters fold
                      MatchCase{"\xe9t\xe9.txt", {"\xe9T\xe9.TXT"}, true}, MatchCase{"a.txt", {}, false},
                      MatchCase{"a", {"ab"}, false}, MatchCase{"ab", {"a"}, false}),
    case_name);

}  // namespace
