// Wildcard matching of names.

#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "platform/platform.h"
#include "spelled_names.h"

namespace {

struct WildcardCase {
    const char* pattern;
    const char* name;
    bool matches;
};

// GoogleTest finds this by argument-dependent lookup and uses it to print a failing parameter
// instead of its raw bytes.
void PrintTo(const WildcardCase& c, std::ostream* out) {
    *out << "pattern '" << c.pattern << "', name '" << c.name << (c.matches ? "', matches" : "', no match");
}

// "star_dot_pak_takes_game_dot_pak"
std::string case_name(const ::testing::TestParamInfo<WildcardCase>& info) {
    const WildcardCase& c = info.param;
    // GoogleTest needs every generated name to be unique, so two identical cases would clash. For
    // example, "*.pak", "game.pak" and true give star_dot_pak + _takes_ + game_dot_pak.
    return spelled(c.pattern) + (c.matches ? "_takes_" : "_leaves_") + spelled(c.name);
}

class WildcardMatch : public ::testing::TestWithParam<WildcardCase> {};

TEST_P(WildcardMatch, FollowsWindowsRules) {
    const WildcardCase& c = GetParam();
    EXPECT_EQ(platform::wildcard_match(c.pattern, c.name), c.matches)
        << "pattern '" << c.pattern << "' name '" << c.name << "'";
}

// '[' and '{', '@' and '`', and 0xE9 and 0xC9 each differ only by 0x20, as an upper- and
// lower-case ASCII letter do. A matcher that folds case by that bit alone, without checking for a
// letter, would accept them.
INSTANTIATE_TEST_SUITE_P(Cases, WildcardMatch,
                         ::testing::Values(
                             // '*' alone and "*.*" take every name, with or without a dot.
                             WildcardCase{"*", "readme", true}, WildcardCase{"*", ".", true},
                             WildcardCase{"*.*", "readme", true}, WildcardCase{"*.*", "a.b.c", true},
                             WildcardCase{"*.*", "..", true},
                             // Any run, also the empty one, anywhere in the pattern.
                             WildcardCase{"*.pak", "game.pak", true}, WildcardCase{"*.pak", ".pak", true},
                             WildcardCase{"*.pak", "game.pak2", false}, WildcardCase{"*.pak", "pak", false},
                             WildcardCase{"a*b*c", "abc", true}, WildcardCase{"a*b*c", "axxbyyc", true},
                             WildcardCase{"a*b*c", "axxbyy", false}, WildcardCase{"a*", "", false},
                             WildcardCase{"**", "x", true}, WildcardCase{"*a", "banana", true},
                             WildcardCase{"*ab", "aab", true},
                             // '?' is exactly one character.
                             WildcardCase{"?", "a", true}, WildcardCase{"?", "", false}, WildcardCase{"?", "ab", false},
                             WildcardCase{"a?c", "abc", true}, WildcardCase{"a?c", "ac", false},
                             WildcardCase{"??.txt", "ab.txt", true}, WildcardCase{"??.txt", "a.txt", false},
                             // ASCII letters ignore case; other bytes must be equal.
                             WildcardCase{"GAME.PAK", "game.pak", true}, WildcardCase{"g*E.p?K", "GamE.Pak", true},
                             WildcardCase{"caf\xE9", "caf\xE9", true}, WildcardCase{"caf\xE9", "caf\xC9", false},
                             WildcardCase{"[", "{", false}, WildcardCase{"@", "`", false},
                             // Without wildcards a name is compared whole.
                             WildcardCase{"data", "data", true}, WildcardCase{"data", "database", false}),
                         case_name);

TEST(WildcardMatchCost, ManyStarsAgainstALongNameFinishQuickly) {
    // A backtracking matcher would take exponential time here.
    const std::string pattern = "*a*a*a*a*a*a*a*a*a*a*a*a*a*a*a*a*b";
    // The name has no 'b', so the answer is no. A matcher that tried every way of spreading the
    // stars over 250 characters would not finish in time.
    const std::string name(250, 'a');
    EXPECT_FALSE(platform::wildcard_match(pattern.c_str(), name.c_str()));
}

}  // namespace
