// Wildcard search of a directory.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "platform/platform.h"
#include "platform_scratch_directory.h"

namespace {

using SearchTest = ScratchDirectory;

// Collects every hit of one search. The record that find_first fills is pushed before find_next
// runs, so a single match gives one element. Each push copies the record, because find_next writes
// over it. A null search means nothing matched: the vector stays empty and there is nothing to
// close.
std::vector<platform::FindRecord> all_hits(const std::string& pattern) {
    std::vector<platform::FindRecord> hits;
    platform::FindRecord record;
    platform::Search* search = platform::find_first(pattern.c_str(), record);
    if (search == nullptr) return hits;
    do {
        hits.push_back(record);
    } while (platform::find_next(search, record));
    platform::find_close(search);
    return hits;
}

// Keeps the hits' order, so the tests below check the order of the search itself.
std::vector<std::string> names_of(const std::vector<platform::FindRecord>& hits) {
    std::vector<std::string> names;
    for (const auto& hit : hits) names.emplace_back(hit.name);
    return names;
}

TEST_F(SearchTest, WildcardHitsComeSortedIgnoringCaseWithDotEntries) {
    make_file("b.txt", "12345");
    make_file("A.txt", "1");
    make_file("_z");
    make_file("a.TXT");
    ASSERT_EQ(::mkdir(native("Dir").c_str(), 0777), 0);

    const auto hits = all_hits(internal("*"));
    // The sort folds letters to upper case. That is why "_z" (0x5F) comes after "DIR" (0x44 for D)
    // instead of before "b". "A.txt" and "a.TXT" compare equal once folded, and this list expects
    // "A.txt" first.
    EXPECT_EQ(names_of(hits), (std::vector<std::string>{".", "..", "A.txt", "a.TXT", "b.txt", "Dir", "_z"}));
    ASSERT_EQ(hits.size(), 7u);
    EXPECT_TRUE(hits[0].is_directory);
    EXPECT_TRUE(hits[1].is_directory);
    EXPECT_FALSE(hits[4].is_directory);
    // Index 4 is "b.txt", written with five bytes.
    EXPECT_EQ(hits[4].size, 5u);
    EXPECT_TRUE(hits[5].is_directory);
    EXPECT_FALSE(hits[5].is_link);

    // '?' matches exactly one character, so "_z" and "Dir" are left out.
    EXPECT_EQ(names_of(all_hits(internal("?.txt"))), (std::vector<std::string>{"A.txt", "a.TXT", "b.txt"}));
    // "*.*" also matches "_z" and "Dir", which have no dot, so it returns the same seven hits as
    // "*".
    EXPECT_EQ(names_of(all_hits(internal("*.*"))).size(), 7u);
    EXPECT_EQ(all_hits(internal("*.pak")).size(), 0u);
}

TEST_F(SearchTest, NameWithoutWildcardsIsLookedUpAsTyped) {
    make_file("Data.bin", "abc");
    const auto hits = all_hits(internal("Data.bin"));
    ASSERT_EQ(hits.size(), 1u);
    EXPECT_STREQ(hits[0].name, "Data.bin");
    EXPECT_EQ(hits[0].size, 3u);
    EXPECT_FALSE(hits[0].is_directory);

    EXPECT_TRUE(all_hits(internal("missing.bin")).empty());
    // A pattern that ends in a separator has an empty name part and yields no hits, not a listing
    // of the directory.
    EXPECT_TRUE(all_hits(internal() + "\\").empty());  // ends in a separator: no name
    EXPECT_TRUE(all_hits(internal("missing\\*")).empty());

    // "." is looked up as typed and comes back as one directory hit.
    const auto directory = all_hits(internal("."));
    ASSERT_EQ(directory.size(), 1u);
    EXPECT_TRUE(directory[0].is_directory);
}

TEST_F(SearchTest, SearchesTheCurrentDirectoryWithoutDirectoryPart) {
    make_file("here.txt");
    char saved[4096];
    ASSERT_NE(::getcwd(saved, sizeof saved), nullptr);
    // The old working directory is restored before any non-fatal check runs. If the earlier
    // ASSERTs fail, chdir was never reached.
    ASSERT_EQ(::chdir(native().c_str()), 0);
    const auto wildcard = names_of(all_hits("*.txt"));
    const auto exact = names_of(all_hits("here.txt"));
    ASSERT_EQ(::chdir(saved), 0);
    EXPECT_EQ(wildcard, std::vector<std::string>{"here.txt"});
    EXPECT_EQ(exact, std::vector<std::string>{"here.txt"});
}

TEST_F(SearchTest, LinksAreFollowedAndLinksToDirectoriesAreFlagged) {
    make_file("file", "1234");
    ASSERT_EQ(::mkdir(native("dir").c_str(), 0777), 0);
    ASSERT_EQ(::symlink("dir", native("link-dir").c_str()), 0);
    ASSERT_EQ(::symlink("file", native("link-file").c_str()), 0);
    ASSERT_EQ(::symlink("nowhere", native("link-dangling").c_str()), 0);

    const auto hits = all_hits(internal("link-*"));
    // The dangling link sorts first, so the indices below are dangling, directory link, file link.
    ASSERT_EQ(names_of(hits), (std::vector<std::string>{"link-dangling", "link-dir", "link-file"}));
    // A dangling link is listed as an empty file; opening it fails later.
    EXPECT_FALSE(hits[0].is_directory);
    EXPECT_FALSE(hits[0].is_link);
    EXPECT_EQ(hits[0].size, 0u);
    EXPECT_TRUE(hits[1].is_directory);
    EXPECT_TRUE(hits[1].is_link);
    EXPECT_FALSE(hits[2].is_directory);
    // is_link is set only on the link that leads to a directory; a link to a file reads like a
    // plain file.
    EXPECT_FALSE(hits[2].is_link);
    EXPECT_EQ(hits[2].size, 4u);

    const auto exact = all_hits(internal("link-dir"));
    ASSERT_EQ(exact.size(), 1u);
    EXPECT_TRUE(exact[0].is_directory);
    EXPECT_TRUE(exact[0].is_link);
}

TEST_F(SearchTest, EntriesThatAreNeitherFileNorDirectoryAreLeftOut) {
    // Reading a FIFO as a file would wait for a writer forever.
    ASSERT_EQ(::mkfifo(native("pipe").c_str(), 0666), 0);
    make_file("plain");
    // The FIFO matches "p*" by name but is dropped; "plain" alone remains.
    EXPECT_EQ(names_of(all_hits(internal("p*"))), std::vector<std::string>{"plain"});
    EXPECT_TRUE(all_hits(internal("pipe")).empty());
}

TEST_F(SearchTest, SizesOfFourGibibytesAndMoreSaturate) {
    struct SizeCase {
        const char* name;
        off_t length;
        std::uint32_t reported;
    };
    // The reported size is 32 bits and stops at 0xFFFFFFFF. For example, 0x100000000 would wrap to
    // 0 if it were cut instead of saturated.
    const SizeCase cases[] = {
        {"below", 0xFFFFFFFELL, 0xFFFFFFFEu},
        {"limit", 0xFFFFFFFFLL, 0xFFFFFFFFu},
        {"four-gib", 0x100000000LL, 0xFFFFFFFFu},
        {"larger", 0x500000123LL, 0xFFFFFFFFu},
    };
    for (const SizeCase& c : cases) {
        // Sparse files: no data blocks are written.
        make_file(c.name);
        // truncate extends the empty file to the full length without writing data.
        ASSERT_EQ(::truncate(native(c.name).c_str(), c.length), 0) << c.name;
        const auto hits = all_hits(internal(c.name));
        ASSERT_EQ(hits.size(), 1u);
        EXPECT_EQ(hits[0].size, c.reported) << c.name;
    }
}

TEST_F(SearchTest, NativeNamesComeBackInAnsi) {
    make_file("caf\xC3\xA9.txt");   // UTF-8 e acute
    make_file("\xCE\xA9mega.txt");  // Greek capital omega: not in ANSI
    make_file("bad\xFF.txt");       // not UTF-8 at all
    make_file("back\\slash.txt");   // would read as a separator
    const auto names = names_of(all_hits(internal("*.txt")));
    // '?' (0x3F) sorts before every letter, and "BACK" sorts before "BAD". A replaced character
    // becomes '?', and a backslash in a name is replaced too.
    EXPECT_EQ(names, (std::vector<std::string>{"?mega.txt", "back?slash.txt", "bad?.txt", "caf\xE9.txt"}));
    std::vector<bool> exact;
    for (const platform::FindRecord& hit : all_hits(internal("*.txt"))) exact.push_back(hit.name_exact);
    EXPECT_EQ(exact, (std::vector<bool>{false, false, false, true}));
    // The pattern is in ANSI form and uses upper case, yet it still finds the name that is stored
    // in UTF-8 and lower case.
    EXPECT_EQ(names_of(all_hits(internal("CAF\xE9.*"))), std::vector<std::string>{"caf\xE9.txt"});
}

}  // namespace
