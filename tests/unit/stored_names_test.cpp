#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "core/ascii_text.h"
#include "core/program_state.h"
#include "update/stored_names.h"

namespace {

class StoredNames : public ::testing::Test {
protected:
    std::vector<std::string> paths;

    void SetUp() override {
        set_text(state.cur_dir.data(), "C:\\work\\");
        state.cur_dir_len = 8;
        set_text(state.options.inner_path.data(), "");
        state.options.inner_path_len = 0;
        state.selection_count = 0;
    }
    void TearDown() override { SetUp(); }

    static void set_text(char* buffer, const char* text) { std::memcpy(buffer, text, std::strlen(text) + 1); }

    void set_inner_path(const char* path) {
        set_text(state.options.inner_path.data(), path);
        state.options.inner_path_len = static_cast<std::int32_t>(std::strlen(path));
    }

    void select(std::vector<std::string> selected, std::vector<bool> stored = {}) {
        paths = std::move(selected);
        state.selection_count = static_cast<std::int32_t>(paths.size());
        for (std::size_t i = 0; i < paths.size(); ++i) {
            state.selection_list[i] = paths[i].c_str();
            state.selection_stored[i] = stored.empty() || stored[i];
        }
        build_drop_index(false, !stored.empty());
    }

    static std::string stored(const char* path) {
        const StoredName name = stored_name(path);
        std::string text(name.length(), '\0');
        copy_stored_name(name, text.data());
        return text;
    }

    // The drop test as a plain loop over every name.
    bool dropped_by_some_name(const std::string& entry) const {
        for (std::int32_t i = 0; i < state.selection_count; ++i) {
            if (!state.selection_stored[static_cast<std::size_t>(i)]) continue;
            const std::string name = stored(state.selection_list[static_cast<std::size_t>(i)]);
            if (equal_ignoring_case(entry.c_str(), name.c_str())) return true;
            if (entry.size() > name.size() && entry[name.size()] == '\\' &&
                starts_with_ignoring_case(entry.c_str(), name.c_str(), name.size()))
                return true;
        }
        return false;
    }
};

TEST_F(StoredNames, InnerPathOnlyForPathsInTheCurrentDirectory) {
    set_inner_path("sounds\\");
    EXPECT_EQ(stored("C:\\work\\a.wav"), "sounds\\a.wav");
    EXPECT_EQ(stored("c:\\WORK\\fx\\b.wav"), "sounds\\fx\\b.wav");
    EXPECT_EQ(stored("fx\\b.wav"), "fx\\b.wav");
    EXPECT_EQ(stored("D:\\x\\c.wav"), "D:\\x\\c.wav");
    EXPECT_STREQ(display_name("C:\\work\\fx\\b.wav"), "fx\\b.wav");
    EXPECT_STREQ(display_name("D:\\x\\c.wav"), "D:\\x\\c.wav");
}

TEST_F(StoredNames, NameDropsItsEntryAndEntriesBelowIt) {
    select({"C:\\work\\data", "C:\\work\\A.TXT", "C:\\work\\\x90.txt"});
    for (const char* entry : {"data", "DATA\\x.txt", "data\\y\\z.txt", "a.txt", "\x90.txt"})
        EXPECT_TRUE(is_dropped(false, entry)) << entry;
    for (const char* entry : {"database.txt", "data.txt", "dat", "\x82.txt", "", "x\\data"})
        EXPECT_FALSE(is_dropped(false, entry)) << entry;
    EXPECT_TRUE(is_dropped(false, "a.txt\\"));
}

TEST_F(StoredNames, UnstoredFilesDropNothingWhenOnlyStoredOnesCount) {
    select({"C:\\work\\a", "C:\\work\\b"}, {true, false});
    EXPECT_TRUE(is_dropped(false, "a"));
    EXPECT_FALSE(is_dropped(false, "b"));
    EXPECT_FALSE(is_dropped(false, "B\\c"));
}

TEST_F(StoredNames, DeleteModeUsesEveryMask) {
    const char* masks[] = {"*.txt", "C:\\work\\x"};
    state.mask_count = 2;
    state.selection_list[0] = masks[0];
    state.selection_list[1] = masks[1];
    set_inner_path("in\\");
    build_drop_index(true, true);
    EXPECT_TRUE(is_dropped(true, "*.TXT"));
    EXPECT_FALSE(is_dropped(true, "a.txt"));
    EXPECT_TRUE(is_dropped(true, "in\\x\\y"));
    EXPECT_FALSE(is_dropped(true, "x"));
    state.mask_count = 0;
}

TEST_F(StoredNames, AgreesWithAPlainLoopOnRandomNames) {
    // Short names over a small alphabet, so that equal names, prefixes and
    // case variants come up often.
    std::mt19937 random(20240613);
    const char alphabet[] = {'a', 'A', 'b', '\\', '\x82', '\x90', '_'};
    const auto random_name = [&] {
        std::string name;
        const int length = static_cast<int>(random() % 5);
        for (int i = 0; i < length; ++i) name += alphabet[random() % sizeof alphabet];
        return name;
    };
    for (int round = 0; round < 200; ++round) {
        set_inner_path(round % 2 == 0 ? "" : "a\\");
        std::vector<std::string> selected;
        std::vector<bool> stored_flags;
        const int count = static_cast<int>(random() % 12);
        for (int i = 0; i < count; ++i) {
            selected.push_back((random() % 2 == 0 ? "C:\\work\\" : "") + random_name());
            stored_flags.push_back(random() % 4 != 0);
        }
        select(selected, stored_flags);
        for (int probe = 0; probe < 50; ++probe) {
            const std::string entry = random_name() + (probe % 2 == 0 ? "" : random_name());
            ASSERT_EQ(is_dropped(false, entry.c_str()), dropped_by_some_name(entry)) << "entry '" << entry << "'";
        }
    }
}

}  // namespace
