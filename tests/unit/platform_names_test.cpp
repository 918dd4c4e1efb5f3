// Command-line arguments, separators and the current directory in internal form.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "platform/platform.h"
#include "platform_scratch_directory.h"

namespace {

TEST(InternalArguments, Utf8BecomesAnsiWithBackslashes) {
    std::vector<std::string> texts = {
        "ondrell",
        "data/maps/caf\xC3\xA9",  // UTF-8 e acute
        "\xE2\x82\xAC\xC5\x93",   // euro sign, oe ligature: both in ANSI
        "\xCE\xA9-\xE4\xB8\xAD",  // Greek omega, a CJK character: not in ANSI
        "bad\xFF\xC3",            // an invalid byte, a cut sequence at the end
        "\xC0\xAF",               // overlong form of '/'
        "",
    };
    std::vector<char*> argv;
    for (std::string& text : texts) argv.push_back(text.data());
    argv.push_back(nullptr);

    char** converted = platform::internal_arguments(static_cast<int>(texts.size()), argv.data());
    ASSERT_NE(converted, nullptr);
    EXPECT_STREQ(converted[0], "ondrell");
    EXPECT_STREQ(converted[1], "data\\maps\\caf\xE9");
    EXPECT_STREQ(converted[2], "\x80\x9C");
    EXPECT_STREQ(converted[3], "?-?");
    EXPECT_STREQ(converted[4], "bad??");
    EXPECT_STREQ(converted[5], "??");
    EXPECT_STREQ(converted[6], "");
    EXPECT_EQ(converted[7], nullptr);
    // Which arguments lost a character on the way.
    const std::vector<bool> exact = {true, true, true, false, false, false, true};
    for (int index = 0; index < static_cast<int>(exact.size()); ++index)
        EXPECT_EQ(platform::argument_exact(index), exact[static_cast<std::size_t>(index)]) << index;
}

TEST(NormalizeSeparators, SlashesBecomeBackslashes) {
    char text[] = "a/b\\c//d";
    platform::normalize_separators(text);
    EXPECT_STREQ(text, "a\\b\\c\\\\d");
}

class CurrentDirectory : public ScratchDirectory {
protected:
    void SetUp() override {
        ScratchDirectory::SetUp();
        ASSERT_NE(::getcwd(saved_, sizeof saved_), nullptr);
    }
    void TearDown() override {
        EXPECT_EQ(::chdir(saved_), 0);
        ScratchDirectory::TearDown();
    }

private:
    char saved_[4096] = {};
};

TEST_F(CurrentDirectory, ComesInInternalForm) {
    ASSERT_EQ(::mkdir(native("caf\xC3\xA9").c_str(), 0777), 0);
    ASSERT_EQ(::chdir(native("caf\xC3\xA9").c_str()), 0);
    const std::string expected = internal("caf\xE9");
    char buffer[platform::name_room] = {};
    bool exact = false;
    ASSERT_EQ(platform::current_directory(buffer, sizeof buffer, exact), expected.size());
    EXPECT_EQ(std::string(buffer), expected);
    EXPECT_TRUE(exact);

    // Exactly the room for text and terminator, then one byte less.
    EXPECT_EQ(platform::current_directory(buffer, expected.size() + 1, exact), expected.size());
    EXPECT_EQ(platform::current_directory(buffer, expected.size(), exact), 0u);

    ASSERT_EQ(::chdir("/"), 0);
    ASSERT_EQ(platform::current_directory(buffer, sizeof buffer, exact), 1u);
    EXPECT_STREQ(buffer, "\\");
    EXPECT_TRUE(exact);
}

// A CJK character, and a backslash that would read as a separator: the text
// holds '?' in their place and says so.
TEST_F(CurrentDirectory, TellsWhenTheTextLostACharacter) {
    for (const char* name : {"\xE4\xB8\xAD", "a\\b"}) {
        ASSERT_EQ(::mkdir(native(name).c_str(), 0777), 0);
        ASSERT_EQ(::chdir(native(name).c_str()), 0);
        char buffer[platform::name_room] = {};
        bool exact = true;
        ASSERT_NE(platform::current_directory(buffer, sizeof buffer, exact), 0u) << name;
        EXPECT_FALSE(exact) << name;
        EXPECT_NE(std::string(buffer).find('?'), std::string::npos) << name;
        ASSERT_EQ(::chdir(native("").c_str()), 0);
    }
}

}  // namespace
