/*
 * Tests how a selected path becomes its stored entry name and which archive entries a selection or
 * a list of delete masks drops. The fixture owns one UpdateJob and works on its selection and drop
 * index. set_inner_path rebuilds the naming, and select fills the selection and indexes it, so a
 * test sets the inner path before selecting. dropped_by_some_name restates the drop rule as a
 * plain loop over the stored names, and the randomized test compares the index against it.
 */
#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <string>
#include <vector>

#include "core/ascii_text.h"
#include "update/stored_names.h"

namespace {

class StoredNames : public ::testing::Test {
protected:
    std::vector<std::string> paths;
    std::string inner_path;
    // selection and drops are references into this job, so they must be declared after it: members
    // are initialized in declaration order.
    const std::unique_ptr<UpdateJob> job = std::make_unique<UpdateJob>();
    SelectedFiles& selection = job->selection;
    DropIndex& drops = job->drops;

    void SetUp() override { set_inner_path(""); }

    void set_inner_path(const char* path) {
        inner_path = path;
        // The naming keeps a pointer into inner_path, so the string must live in the fixture;
        // "C:\\work\\" is 8 characters, which matches the given length.
        selection.naming = {"C:\\work\\", 8, inner_path.c_str(), inner_path.size()};
    }

    void select(std::vector<std::string> selected, std::vector<bool> stored = {}) {
        paths = std::move(selected);
        selection.count = static_cast<std::int32_t>(paths.size());
        for (std::size_t i = 0; i < paths.size(); ++i) {
            // The selection keeps pointers into `paths`, which stay valid until the next select.
            selection.paths[i] = paths[i].c_str();
            selection.stored[i] = stored.empty() || stored[i];
        }
        // The last argument is true only when stored flags were given; the unstored-files test
        // shows that files marked unstored then drop nothing.
        index_selected_files(drops, selection, !stored.empty());
    }

    std::string stored(const char* path) const {
        const StoredName name = stored_name(selection.naming, path);
        std::string text(name.length(), '\0');
        copy_stored_name(name, text.data());
        return text;
    }

    bool is_dropped(const std::string& entry) const { return ::is_dropped(drops, entry.c_str()); }

    // The drop test as a plain loop over every name.
    bool dropped_by_some_name(const std::string& entry) const {
        for (std::int32_t i = 0; i < selection.count; ++i) {
            if (!selection.stored[static_cast<std::size_t>(i)]) continue;
            const std::string name = stored(selection.paths[static_cast<std::size_t>(i)]);
            // An entry is dropped when it equals a name ignoring case, or extends it with '\\'
            // right after: the name "data" drops "data\\y\\z.txt" but not "database.txt", where
            // 'b' follows.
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
    // The working-directory prefix is matched ignoring case, so "c:\\WORK\\" still gets the inner
    // path.
    EXPECT_EQ(stored("c:\\WORK\\fx\\b.wav"), "sounds\\fx\\b.wav");
    EXPECT_EQ(stored("fx\\b.wav"), "fx\\b.wav");
    EXPECT_EQ(stored("D:\\x\\c.wav"), "D:\\x\\c.wav");
    EXPECT_STREQ(display_name(selection.naming, "C:\\work\\fx\\b.wav"), "fx\\b.wav");
    EXPECT_STREQ(display_name(selection.naming, "D:\\x\\c.wav"), "D:\\x\\c.wav");
}

TEST_F(StoredNames, NameDropsItsEntryAndEntriesBelowIt) {
    select({"C:\\work\\data", "C:\\work\\A.TXT", "C:\\work\\\x90.txt"});
    for (const char* entry : {"data", "DATA\\x.txt", "data\\y\\z.txt", "a.txt", "\x90.txt"})
        EXPECT_TRUE(is_dropped(entry)) << entry;
    // "\x82.txt" differs from the stored "\x90.txt" only in a byte outside ASCII, which is
    // compared exactly; "x\\data" holds the name only after its start.
    for (const char* entry : {"database.txt", "data.txt", "dat", "\x82.txt", "", "x\\data"})
        EXPECT_FALSE(is_dropped(entry)) << entry;
    // A trailing '\\' after a stored name counts as an entry below it.
    EXPECT_TRUE(is_dropped("a.txt\\"));
}

TEST_F(StoredNames, UnstoredFilesDropNothingWhenOnlyStoredOnesCount) {
    select({"C:\\work\\a", "C:\\work\\b"}, {true, false});
    EXPECT_TRUE(is_dropped("a"));
    EXPECT_FALSE(is_dropped("b"));
    EXPECT_FALSE(is_dropped("B\\c"));
}

TEST_F(StoredNames, DeleteMasksAreNamesOrPatterns) {
    const char* masks[] = {"*.txt", "C:\\work\\x"};
    set_inner_path("in\\");
    // With false, each mask acts as a name: "*.txt" drops only its literal spelling, and the path
    // becomes "in\\x", dropping what lies below it.
    index_delete_masks(drops, selection.naming, masks, 2, false);
    EXPECT_TRUE(is_dropped("*.TXT"));
    EXPECT_FALSE(is_dropped("a.txt"));
    EXPECT_TRUE(is_dropped("in\\x\\y"));
    EXPECT_FALSE(is_dropped("x"));

    // With true, masks act as patterns: '*' matches across '\\', and the path mask is matched as
    // written, without the inner path.
    index_delete_masks(drops, selection.naming, masks, 2, true);
    EXPECT_TRUE(is_dropped("b\\a.txt"));
    EXPECT_FALSE(is_dropped("a.wav"));
    EXPECT_TRUE(is_dropped("C:\\work\\x"));
    EXPECT_FALSE(is_dropped("in\\x"));
}

TEST_F(StoredNames, AgreesWithAPlainLoopOnRandomNames) {
    // Short names over a small alphabet, so that equal names, prefixes and
    // case variants come up often.
    std::mt19937 random(20240613);
    // '\\' and two bytes above 0x7F are part of the alphabet so that separators and non-ASCII
    // bytes come up often.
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
            // Only names under the working directory get the inner path on the odd rounds.
            selected.push_back((random() % 2 == 0 ? "C:\\work\\" : "") + random_name());
            stored_flags.push_back(random() % 4 != 0);
        }
        select(selected, stored_flags);
        for (int probe = 0; probe < 50; ++probe) {
            // Odd probes join two names, which makes entries lying below a stored name more
            // likely.
            const std::string entry = random_name() + (probe % 2 == 0 ? "" : random_name());
            ASSERT_EQ(is_dropped(entry), dropped_by_some_name(entry)) << "entry '" << entry << "'";
        }
    }
}

}  // namespace
