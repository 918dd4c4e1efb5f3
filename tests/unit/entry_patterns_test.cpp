#include <gtest/gtest.h>

#include <ostream>

#include "core/entry_patterns.h"

namespace {

struct PatternCase {
    const char* pattern;
    const char* name;
    bool selected;
};

void PrintTo(const PatternCase& c, std::ostream* out) {
    *out << "pattern '" << c.pattern << "', name '" << c.name << "'" << (c.selected ? ", selected" : ", passed over");
}

class Patterns : public ::testing::TestWithParam<PatternCase> {};

TEST_P(Patterns, SelectAsTheirRuleSays) {
    const PatternCase& c = GetParam();
    EXPECT_EQ(pattern_selects(c.pattern, c.name), c.selected);
}

INSTANTIATE_TEST_SUITE_P(EdgeCases, Patterns,
                         ::testing::Values(
                             // A star goes back and takes more when what follows it fails.
                             PatternCase{"*a*b", "xaxab", true}, PatternCase{"*a*b", "xaxa", false},
                             PatternCase{"a*a*a*a*b", "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa", false},
                             PatternCase{"**", "", true}, PatternCase{"?", "", false},
                             // Neither wildcard stands for a backslash.
                             PatternCase{"a?b", "a\\b", false}, PatternCase{"a*b", "a\\b", false},
                             PatternCase{"a\\*", "a\\b\\c", true}, PatternCase{"*\\c", "a\\b\\c", false},
                             // Depth: without a backslash any part, with one from the start.
                             PatternCase{"b", "a\\b\\c", true}, PatternCase{"c", "a\\b\\c", true},
                             PatternCase{"a\\c", "a\\b\\c", false}, PatternCase{"a\\b\\c\\d", "a\\b\\c", false},
                             PatternCase{"a\\", "a\\b", false},
                             // An empty pattern selects names with an empty part only.
                             PatternCase{"", "\\lead", true}, PatternCase{"", "lead", false},
                             // Only ASCII letters are folded.
                             PatternCase{"README.*", "readme.txt", true}, PatternCase{"\xC9*", "\xE9t\xE9", false},
                             PatternCase{"\xE9*", "\xE9t\xE9", true}));

TEST(MaskNamesEntry, EqualOrADirectoryOfIt) {
    EXPECT_TRUE(mask_names_entry("DIR", "dir"));
    EXPECT_TRUE(mask_names_entry("dir", "Dir\\sub\\b.txt"));
    EXPECT_FALSE(mask_names_entry("dir", "dirx\\a.txt"));
    EXPECT_FALSE(mask_names_entry("*", "a.txt"));
    EXPECT_FALSE(mask_names_entry("a?.txt", "ab.txt"));
}

}  // namespace
