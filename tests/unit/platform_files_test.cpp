// Files opened by internal paths, their times, rename, remove and mkdir.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <optional>
#include <string>

#include "platform/platform.h"
#include "platform_scratch_directory.h"

namespace {

using FilesTest = ScratchDirectory;

bool exists(const std::string& native_path) {
    struct stat status {};
    return ::lstat(native_path.c_str(), &status) == 0;
}

void write_file(const std::string& internal_path, const std::string& content) {
    platform::File* file = platform::file_open(internal_path.c_str(), platform::FileMode::Write);
    ASSERT_NE(file, nullptr) << internal_path;
    EXPECT_EQ(platform::file_write(file, content.data(), content.size()), content.size());
    EXPECT_TRUE(platform::file_close(file));
}

TEST_F(FilesTest, InternalPathsMapToUtf8NamesWithSlashes) {
    ASSERT_EQ(::mkdir(native("d\xC3\xA9j\xC3\xA0").c_str(), 0777), 0);  // "deja" with accents, UTF-8
    write_file(internal("d\xE9j\xE0\\caf\xE9.txt"), "hello");
    EXPECT_EQ(read_file(native("d\xC3\xA9j\xC3\xA0/caf\xC3\xA9.txt")), "hello");

    // Bytes undefined in the ANSI page still give a valid, reversible name.
    write_file(internal("x\x81y"), "");
    EXPECT_TRUE(exists(native("x\xC2\x81y")));
    platform::FindRecord record;
    platform::Search* search = platform::find_first(internal("x*y").c_str(), record);
    ASSERT_NE(search, nullptr);
    EXPECT_STREQ(record.name, "x\x81y");
    platform::find_close(search);
}

TEST_F(FilesTest, ReadsWritesSeeksAndMeasures) {
    platform::File* out = platform::file_open(internal("data").c_str(), platform::FileMode::Write);
    ASSERT_NE(out, nullptr);
    EXPECT_EQ(platform::file_write(out, "0123456789", 10), 10u);
    EXPECT_EQ(platform::file_length(out), 10);  // counts what is still buffered
    EXPECT_TRUE(platform::file_seek(out, 2));
    EXPECT_EQ(platform::file_write(out, "ab", 2), 2u);
    EXPECT_EQ(platform::file_tell(out), 4);
    EXPECT_FALSE(platform::file_error(out));
    EXPECT_TRUE(platform::file_sync(out));
    EXPECT_TRUE(platform::file_close(out));
    EXPECT_EQ(read_file(native("data")), "01ab456789");

    platform::File* in = platform::file_open(internal("data").c_str(), platform::FileMode::Read);
    ASSERT_NE(in, nullptr);
    EXPECT_EQ(platform::file_length(in), 10);
    char buffer[16] = {};
    EXPECT_TRUE(platform::file_seek(in, 6));
    EXPECT_EQ(platform::file_read(in, buffer, sizeof buffer), 4u);  // short at the end: no error
    EXPECT_EQ(std::string(buffer, 4), "6789");
    EXPECT_FALSE(platform::file_error(in));
    // To where the last read ended, and back from the end.
    EXPECT_TRUE(platform::file_seek(in, 1));
    EXPECT_EQ(platform::file_read(in, buffer, 2), 2u);
    EXPECT_TRUE(platform::file_seek(in, 3));
    EXPECT_EQ(platform::file_read(in, buffer + 2, 2), 2u);
    EXPECT_EQ(std::string(buffer, 4), "1ab4");
    EXPECT_TRUE(platform::file_seek(in, 10));
    EXPECT_EQ(platform::file_read(in, buffer, 1), 0u);
    EXPECT_TRUE(platform::file_seek(in, 9));
    EXPECT_EQ(platform::file_read(in, buffer, 2), 1u);
    EXPECT_EQ(buffer[0], '9');
    EXPECT_FALSE(platform::file_error(in));

    EXPECT_FALSE(platform::file_seek(in, -1));
    EXPECT_TRUE(platform::file_error(in));
    EXPECT_TRUE(platform::file_close(in));
}

TEST_F(FilesTest, FailedWriteSetsTheErrorIndicator) {
    make_file("read-only", "x");
    platform::File* in = platform::file_open(internal("read-only").c_str(), platform::FileMode::Read);
    ASSERT_NE(in, nullptr);
    EXPECT_EQ(platform::file_write(in, "y", 1), 0u);
    EXPECT_TRUE(platform::file_error(in));
    platform::file_close(in);
}

TEST_F(FilesTest, OpeningMissingFilesAndDirectoriesFails) {
    EXPECT_EQ(platform::file_open(internal("missing").c_str(), platform::FileMode::Read), nullptr);
    EXPECT_EQ(platform::file_open(internal("no-dir\\x").c_str(), platform::FileMode::Write), nullptr);
    EXPECT_EQ(platform::file_open(internal().c_str(), platform::FileMode::Read), nullptr);
    EXPECT_EQ(platform::file_open(internal().c_str(), platform::FileMode::Write), nullptr);
}

// Sets `times` on the open file `name`, written with `content` that is still
// buffered when the times are set.
bool write_with_times(const std::string& internal_path, const std::string& content, const platform::FileTimes& times) {
    platform::File* file = platform::file_open(internal_path.c_str(), platform::FileMode::Write);
    if (file == nullptr) return false;
    platform::file_write(file, content.data(), content.size());
    const bool set = platform::set_file_times(file, times);
    return platform::file_close(file) && set;
}

TEST_F(FilesTest, TimesAreSetOnTheOpenFileAndReadWithNanoseconds) {
    platform::FileTimes wanted;
    wanted.last_access = {1'000'000'123, 456'789'012};
    wanted.last_modification = {946'684'800, 999'999'999};
    ASSERT_TRUE(write_with_times(internal("timed"), "t", wanted));

    platform::File* file = platform::file_open(internal("timed").c_str(), platform::FileMode::Read);
    ASSERT_NE(file, nullptr);
    platform::FileTimes read;
    ASSERT_TRUE(platform::file_times(file, read));
    platform::file_close(file);
    EXPECT_EQ(read_file(native("timed")), "t");  // written out before the times, which it did not move
    EXPECT_EQ(read.last_access.seconds, wanted.last_access.seconds);
    EXPECT_EQ(read.last_access.nanoseconds, wanted.last_access.nanoseconds);
    EXPECT_EQ(read.last_modification.seconds, wanted.last_modification.seconds);
    EXPECT_EQ(read.last_modification.nanoseconds, wanted.last_modification.nanoseconds);
}

TEST_F(FilesTest, OutOfRangeNanosecondsAreRefusedAndChangeNothing) {
    platform::FileTimes original;
    original.last_access = {1'000'000'000, 0};
    original.last_modification = {1'000'000'000, 0};
    ASSERT_TRUE(write_with_times(internal("timed"), "t", original));

    // (1 << 30) - 1 and - 2 are the system's codes for "now" and "leave as is".
    for (std::int32_t nanoseconds : {-1, 1'000'000'000, (1 << 30) - 1, (1 << 30) - 2}) {
        platform::FileTimes bad = original;
        bad.last_modification.nanoseconds = nanoseconds;
        platform::File* file = platform::file_open(internal("timed").c_str(), platform::FileMode::Read);
        ASSERT_NE(file, nullptr);
        EXPECT_FALSE(platform::set_file_times(file, bad)) << nanoseconds;
        platform::file_close(file);
    }
    struct stat status {};
    ASSERT_EQ(::stat(native("timed").c_str(), &status), 0);
    EXPECT_EQ(status.st_mtim.tv_sec, 1'000'000'000);
}

TEST_F(FilesTest, RenameReplacesAnExistingFile) {
    make_file("new", "new content");
    make_file("old", "old content");
    ASSERT_TRUE(platform::rename_file(internal("new").c_str(), internal("old").c_str()));
    EXPECT_FALSE(exists(native("new")));
    EXPECT_EQ(read_file(native("old")), "new content");
    EXPECT_FALSE(platform::rename_file(internal("missing").c_str(), internal("old").c_str()));
    EXPECT_EQ(read_file(native("old")), "new content");
}

TEST_F(FilesTest, RemoveTakesFilesOnlyAndMkdirMakesOneLevel) {
    make_file("file");
    ASSERT_TRUE(platform::create_directory(internal("dir").c_str()));
    EXPECT_FALSE(platform::create_directory(internal("dir").c_str()));   // exists
    EXPECT_FALSE(platform::create_directory(internal("a\\b").c_str()));  // two levels
    EXPECT_TRUE(platform::create_directory(internal("dir\\sub").c_str()));

    EXPECT_FALSE(platform::remove_file(internal("dir\\sub").c_str()));
    EXPECT_TRUE(exists(native("dir/sub")));
    EXPECT_TRUE(platform::remove_file(internal("file").c_str()));
    EXPECT_FALSE(exists(native("file")));
    EXPECT_FALSE(platform::remove_file(internal("file").c_str()));
}

// The range lands after what the writer holds in its buffer, the writer goes
// on after it, and a range past the end of the source copies only what is
// there.
TEST_F(FilesTest, CopyRangeAppendsInsideTheSystemAndStopsAtTheSourcesEnd) {
    write_file(internal("source"), "0123456789");
    platform::File* in = platform::file_open(internal("source").c_str(), platform::FileMode::Read);
    platform::File* out = platform::file_open(internal("target").c_str(), platform::FileMode::Write);
    ASSERT_NE(in, nullptr);
    ASSERT_NE(out, nullptr);
    EXPECT_EQ(platform::file_write(out, "<", 1), 1u);
    EXPECT_EQ(platform::file_copy_range(in, 2, out, 5), 5);
    EXPECT_EQ(platform::file_tell(out), 6);
    EXPECT_EQ(platform::file_write(out, ">", 1), 1u);
    EXPECT_EQ(platform::file_copy_range(in, 8, out, 5), 2);
    EXPECT_FALSE(platform::file_error(in));
    EXPECT_FALSE(platform::file_error(out));
    EXPECT_TRUE(platform::file_close(out));
    EXPECT_TRUE(platform::file_close(in));
    EXPECT_EQ(read_file(native("target")), "<23456>89");
}

// Writes `content` as the output `name` and reports how it ended; nullptr
// from begin_output_file is refused before anything was written.
std::optional<platform::OutputEnd> write_output(platform::OutputDirectory* directory, const char* name, bool replace,
                                                const std::string& content) {
    platform::OutputFile* output = platform::begin_output_file(directory, name, replace, nullptr);
    if (output == nullptr) return std::nullopt;
    platform::File* file = platform::output_stream(output);
    EXPECT_EQ(platform::file_write(file, content.data(), content.size()), content.size());
    return platform::finish_output_file(output);
}

mode_t mode_of(const std::string& native_path) {
    struct stat status {};
    EXPECT_EQ(::lstat(native_path.c_str(), &status), 0) << native_path;
    return status.st_mode & 07777;
}

// Without replacing, an output file is only ever a new one: a name already
// taken by a file, a link (to a file or to nothing) or a directory is left
// exactly as it is, and nothing is created through a link. No temporary
// file stays behind.
TEST_F(FilesTest, OutputWithoutReplacingMakesOnlyNewFiles) {
    make_file("file", "old");
    make_file("target", "target");
    ASSERT_EQ(::symlink("target", native("link").c_str()), 0);
    ASSERT_EQ(::symlink("nowhere", native("dangling").c_str()), 0);
    ASSERT_EQ(::mkdir(native("directory").c_str(), 0755), 0);
    platform::OutputDirectory* directory = platform::open_output_directory(internal().c_str());
    ASSERT_NE(directory, nullptr);
    for (const char* taken : {"file", "link", "dangling", "directory"}) {
        SCOPED_TRACE(taken);
        const auto end = write_output(directory, taken, false, "new");
        EXPECT_TRUE(!end || *end == platform::OutputEnd::NotPlaced);
    }
    EXPECT_EQ(read_file(native("file")), "old");
    EXPECT_EQ(read_file(native("target")), "target");
    EXPECT_EQ(read_file(native("link")), "target");
    struct stat status {};
    EXPECT_NE(::stat(native("nowhere").c_str(), &status), 0);

    EXPECT_EQ(write_output(directory, "fresh", false, "new"), platform::OutputEnd::Placed);
    EXPECT_EQ(read_file(native("fresh")), "new");
    EXPECT_FALSE(exists(native("Ondrell-x.tmp")));
    platform::close_output_directory(directory);
}

// A replaced file is replaced by a new one, never written into: another
// name of it keeps the old content. The new file takes its permission bits,
// but never a set-user or set-group bit.
TEST_F(FilesTest, ReplacingLeavesOtherNamesAndTakesThePermissionBits) {
    make_file("shared", "old");
    ASSERT_EQ(::link(native("shared").c_str(), native("other name").c_str()), 0);
    make_file("setuid", "old");
    const struct {
        const char* name;
        mode_t before, after;
    } cases[] = {
        {"shared", 0640, 0640},
        {"setuid", 06755, 0755},
    };
    platform::OutputDirectory* directory = platform::open_output_directory(internal().c_str());
    ASSERT_NE(directory, nullptr);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(::chmod(native(c.name).c_str(), c.before), 0);
        EXPECT_EQ(write_output(directory, c.name, true, "new"), platform::OutputEnd::Placed);
        EXPECT_EQ(read_file(native(c.name)), "new");
        EXPECT_EQ(mode_of(native(c.name)), c.after);
    }
    EXPECT_EQ(read_file(native("other name")), "old");
    EXPECT_FALSE(exists(native("Ondrell-x.tmp")));
    platform::close_output_directory(directory);
}

// A new file has no name while it is written, and no temporary one: it
// takes its name once complete, with the bits that the creation mask
// leaves, and only when nothing took the name meanwhile, which then keeps
// what it holds.
TEST_F(FilesTest, NewOutputIsNamedOnlyOnceCompleteAndNeverOverATakenName) {
    platform::OutputDirectory* directory = platform::open_output_directory(internal().c_str());
    ASSERT_NE(directory, nullptr);
    const mode_t mask = ::umask(027);
    platform::OutputFile* output = platform::begin_output_file(directory, "late", false, nullptr);
    ::umask(mask);
    ASSERT_NE(output, nullptr);
    EXPECT_EQ(platform::file_write(platform::output_stream(output), "new", 3), 3u);
    EXPECT_FALSE(exists(native("late")));
    EXPECT_FALSE(exists(native("Ondrell-x.tmp")));
    make_file("late", "taken meanwhile");
    EXPECT_EQ(platform::finish_output_file(output), platform::OutputEnd::NotPlaced);
    EXPECT_EQ(read_file(native("late")), "taken meanwhile");

    ::umask(027);
    EXPECT_EQ(write_output(directory, "fresh", false, "new"), platform::OutputEnd::Placed);
    ::umask(mask);
    EXPECT_EQ(read_file(native("fresh")), "new");
    EXPECT_EQ(mode_of(native("fresh")), 0640u);
    platform::close_output_directory(directory);
}

// A temporary file that an interrupted run left (with the sticky bit, one
// link) goes when its directory is opened, and when an output that replaces
// a file takes the name. A user's file of that name is left alone: new
// files do not need the name, an output that replaces a file is refused.
// An output of the temporary name itself is made too.
TEST_F(FilesTest, OutputTemporaryNameLeftByARunOrTheUsers) {
    const auto leave_temp = [this] {
        make_file("Ondrell-x.tmp", "left by a killed run");
        ASSERT_EQ(::chmod(native("Ondrell-x.tmp").c_str(), 01600), 0);
    };
    leave_temp();
    platform::OutputDirectory* directory = platform::open_output_directory(internal().c_str());
    ASSERT_NE(directory, nullptr);
    EXPECT_FALSE(exists(native("Ondrell-x.tmp")));

    make_file("a", "old");
    leave_temp();
    EXPECT_EQ(write_output(directory, "a", true, "a"), platform::OutputEnd::Placed);
    EXPECT_EQ(read_file(native("a")), "a");
    EXPECT_EQ(mode_of(native("a")) & 01000, 0u);
    EXPECT_FALSE(exists(native("Ondrell-x.tmp")));

    for (const mode_t users : {0644, 0600}) {
        SCOPED_TRACE(users);
        make_file("Ondrell-x.tmp", "the user's");
        ASSERT_EQ(::chmod(native("Ondrell-x.tmp").c_str(), users), 0);
        EXPECT_EQ(write_output(directory, "a", true, "b"), std::nullopt);
        EXPECT_EQ(read_file(native("a")), "a");
        EXPECT_EQ(read_file(native("Ondrell-x.tmp")), "the user's");
        const std::string fresh = "new " + std::to_string(users);
        EXPECT_EQ(write_output(directory, fresh.c_str(), false, "new"), platform::OutputEnd::Placed);
        EXPECT_EQ(read_file(native(fresh)), "new");
    }
    // A second name makes it no file of the program's, whatever its bits.
    ASSERT_EQ(::chmod(native("Ondrell-x.tmp").c_str(), 01600), 0);
    ASSERT_EQ(::link(native("Ondrell-x.tmp").c_str(), native("kept").c_str()), 0);
    EXPECT_EQ(write_output(directory, "a", true, "b"), std::nullopt);
    platform::close_output_directory(platform::open_output_directory(internal().c_str()));
    EXPECT_EQ(read_file(native("Ondrell-x.tmp")), "the user's");

    EXPECT_EQ(write_output(directory, "Ondrell-x.tmp", true, "entry"), platform::OutputEnd::Placed);
    EXPECT_EQ(read_file(native("Ondrell-x.tmp")), "entry");
    EXPECT_EQ(read_file(native("kept")), "the user's");
    EXPECT_FALSE(exists(native("Ondrell-y.tmp")));
    platform::close_output_directory(directory);
}

}  // namespace

namespace {

// Another program puts a file of its own under the claimed temporary
// archive's name, as an extraction replaces a file: by renaming over it.
void replace_by_rename(const std::string& native_dir, const std::string& name, const std::string& content) {
    std::ofstream(native_dir + "/other.new", std::ios::binary) << content;
    ASSERT_EQ(::rename((native_dir + "/other.new").c_str(), (native_dir + "/" + name).c_str()), 0);
}

}  // namespace

TEST_F(FilesTest, ATemporaryArchiveReplacedByAnotherProgramNeverTakesTheArchivesPlace) {
    make_file("game.pak", "the old archive");
    for (const bool putting_in_place : {true, false}) {
        SCOPED_TRACE(putting_in_place ? "put in place" : "discarded");
        platform::TempClaim outcome{};
        platform::File* temp = platform::claim_temp_file(internal("Ondrell.tmp").c_str(), nullptr, outcome);
        ASSERT_NE(temp, nullptr);
        ASSERT_EQ(outcome, platform::TempClaim::Claimed);
        platform::file_write(temp, "the new archive", 15);
        ASSERT_TRUE(platform::file_close(temp));
        replace_by_rename(native(), "Ondrell.tmp", "an extracted file");

        if (putting_in_place) {
            EXPECT_FALSE(platform::put_temp_in_place(internal("game.pak").c_str()));
            EXPECT_FALSE(platform::discard_temp());  // the claim has ended
        } else {
            EXPECT_TRUE(platform::discard_temp());
        }
        EXPECT_EQ(read_file(native("game.pak")), "the old archive");
        EXPECT_EQ(read_file(native("Ondrell.tmp")), "an extracted file");
        ASSERT_EQ(::unlink(native("Ondrell.tmp").c_str()), 0);
    }
}
