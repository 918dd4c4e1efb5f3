// The archive reader on archives built byte by byte in memory: what it
// recognizes, how it walks the directory, and what loading an entry gives.

#include <gtest/gtest.h>
#include <libdeflate.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "pak/block_stream.h"
#include "pak/codec.h"
#include "pak/format.h"
#include "pak/reader.h"
#include "platform/platform.h"
#include "platform_scratch_directory.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes bytes_of(const std::string& text) { return Bytes(text.begin(), text.end()); }

Bytes deflated(const Bytes& data) {
    const auto size = static_cast<std::uint32_t>(data.size());
    Bytes stream(packed_capacity(size));
    const DeflateOutcome outcome = deflate_buffer(data.data(), size, 6, stream.data(), packed_capacity(size));
    EXPECT_EQ(outcome.failure, 0);
    stream.resize(outcome.length);
    return stream;
}

struct TestEntry {
    std::string name;
    Bytes data;
    std::uint32_t flag = block_stored;
    std::optional<Bytes> stream;  // a deflated block's bytes, when not the data deflated
};

TestEntry entry(const std::string& name, const Bytes& data, std::uint32_t flag = block_stored,
                std::optional<Bytes> stream = {}) {
    return TestEntry{name, data, flag, std::move(stream)};
}

// The case's label as its test name.
template <typename Case>
std::string label_of(const ::testing::TestParamInfo<Case>& param) {
    return param.param.label;
}

void put32(Bytes& out, std::uint32_t value) {
    std::uint8_t field[4];
    write_le32(field, value);
    out.insert(out.end(), field, field + 4);
}

// The archive holding `entries` in order: header, directory, blocks.
Bytes build(const std::vector<TestEntry>& entries, std::optional<std::int32_t> count = {}) {
    std::size_t offset = header_bytes;
    for (const TestEntry& e : entries) offset += entry_fixed_bytes + e.name.size();
    Bytes directory;
    Bytes blocks;
    for (const TestEntry& e : entries) {
        put32(directory, static_cast<std::uint32_t>(e.name.size()));
        directory.insert(directory.end(), e.name.begin(), e.name.end());
        put32(directory, static_cast<std::uint32_t>(e.data.size()));
        put32(directory, static_cast<std::uint32_t>(offset + blocks.size()));
        put32(blocks, e.flag);
        if (e.flag == block_stored) {
            blocks.insert(blocks.end(), e.data.begin(), e.data.end());
        } else {
            const Bytes stream = e.stream.value_or(deflated(e.data));
            put32(blocks, static_cast<std::uint32_t>(stream.size()));
            blocks.insert(blocks.end(), stream.begin(), stream.end());
        }
    }
    Bytes archive = bytes_of("PAK ");
    put32(archive, 0);
    put32(archive, static_cast<std::uint32_t>(count.value_or(static_cast<std::int32_t>(entries.size()))));
    archive.insert(archive.end(), directory.begin(), directory.end());
    archive.insert(archive.end(), blocks.begin(), blocks.end());
    return archive;
}

Bytes with_field(Bytes archive, std::size_t at, std::uint32_t value) {
    write_le32(archive.data() + at, value);
    return archive;
}

Bytes cut(Bytes archive, std::size_t bytes) {
    archive.resize(archive.size() - bytes);
    return archive;
}

const Bytes text = bytes_of(std::string(3000, 'x') + "lorem ipsum dolor sit amet");

// The archive is handed to the reader through a file of the scratch
// directory, opened as the commands open it.
class Reader : public ScratchDirectory {
protected:
    void TearDown() override {
        if (file_ != nullptr) platform::file_close(file_);
        ScratchDirectory::TearDown();
    }

    ArchiveReader open(const Bytes& archive) {
        {
            std::ofstream out(native("game.pak"), std::ios::binary);
            out.write(reinterpret_cast<const char*>(archive.data()), static_cast<std::streamsize>(archive.size()));
        }
        if (file_ != nullptr) platform::file_close(file_);
        file_ = platform::file_open(internal("game.pak").c_str(), platform::FileMode::Read);
        EXPECT_NE(file_, nullptr);
        return ArchiveReader(file_);
    }

    // The reader of an archive that must be recognized.
    ArchiveReader recognized(const Bytes& archive) {
        ArchiveReader reader = open(archive);
        EXPECT_EQ(reader.recognize_archive(), Recognition::Recognized);
        return reader;
    }

private:
    platform::File* file_ = nullptr;
};

struct RecognitionCase {
    const char* label;
    Bytes archive;
    Recognition expected;
};

void PrintTo(const RecognitionCase& c, std::ostream* out) { *out << c.label; }

class Recognizing : public Reader, public ::testing::WithParamInterface<RecognitionCase> {};

TEST_P(Recognizing, TellsWhyAFileIsNoArchive) {
    ArchiveReader reader = open(GetParam().archive);
    EXPECT_EQ(reader.recognize_archive(), GetParam().expected);
    if (GetParam().expected != Recognition::Recognized) {
        EXPECT_EQ(reader.entry_count(), 0);
    }
}

const Bytes two = build({entry("a.txt", bytes_of("1")), entry("dir\\b.txt", bytes_of("22"))});
constexpr std::size_t first_offset_field = header_bytes + 4 + 5 + 4;
constexpr std::size_t second_name_len_field = header_bytes + entry_fixed_bytes + 5;

INSTANTIATE_TEST_SUITE_P(
    Archives, Recognizing,
    ::testing::Values(
        RecognitionCase{"sound_archive", two, Recognition::Recognized},
        RecognitionCase{"empty_file", {}, Recognition::CutShort},
        RecognitionCase{"header_cut_short", Bytes(two.begin(), two.begin() + 8), Recognition::CutShort},
        RecognitionCase{"header_without_records", Bytes(two.begin(), two.begin() + header_bytes),
                        Recognition::CutShort},
        RecognitionCase{"first_record_cut_short", Bytes(two.begin(), two.begin() + first_offset_field),
                        Recognition::CutShort},
        RecognitionCase{"wrong_magic", with_field(two, 0, 0x2043414Bu), Recognition::NotPak},
        RecognitionCase{"reserved_field_set", with_field(two, 4, 1), Recognition::NotPak},
        RecognitionCase{"first_name_longer_than_259", with_field(two, header_bytes, 260), Recognition::BadFirstRecord},
        RecognitionCase{"first_name_length_negative", with_field(two, header_bytes, 0xFFFFFFFFu),
                        Recognition::BadFirstRecord},
        RecognitionCase{"first_offset_inside_the_header", with_field(two, first_offset_field, 11),
                        Recognition::BadFirstRecord},
        RecognitionCase{"first_offset_past_the_end",
                        with_field(two, first_offset_field, static_cast<std::uint32_t>(two.size() + 1)),
                        Recognition::BadFirstRecord},
        RecognitionCase{"count_zero", with_field(two, 8, 0), Recognition::BadCount},
        RecognitionCase{"count_negative", with_field(two, 8, 0xFFFFFFFFu), Recognition::BadCount},
        RecognitionCase{"count_most_negative", with_field(two, 8, 0x80000000u), Recognition::BadCount},
        RecognitionCase{"count_larger_than_the_records", with_field(two, 8, 3), Recognition::DamagedDirectory},
        RecognitionCase{"count_above_the_most_entries", with_field(two, 8, max_entry_count + 1),
                        Recognition::TooManyEntries},
        RecognitionCase{"count_far_too_large", with_field(two, 8, 0x7FFFFFFF), Recognition::TooManyEntries},
        RecognitionCase{"second_name_runs_past_the_directory", with_field(two, second_name_len_field, 200),
                        Recognition::DamagedDirectory},
        RecognitionCase{"second_name_length_negative", with_field(two, second_name_len_field, 0x80000000u),
                        Recognition::DamagedDirectory}),
    label_of<RecognitionCase>);

TEST_F(Reader, WalksTheRecordsAndNoFurther) {
    // The first name holds a zero byte and a code-page-437 letter (0x82, e acute).
    Bytes archive = build({entry(std::string("caf\x82\0x", 6), bytes_of("abc")), entry("dir\\b.txt", bytes_of("22"))});
    ArchiveReader reader = recognized(archive);
    ASSERT_EQ(reader.entry_count(), 2);

    const PakEntry first = reader.next_entry();
    EXPECT_EQ(first.name_len, 6);
    EXPECT_STREQ(first.name.data(), "caf\xE9");  // cut at the zero byte, in the ANSI code page
    EXPECT_EQ(std::string(first.stored_name, 6), std::string("caf\x82\0x", 6));
    EXPECT_EQ(first.size, 3);
    const PakEntry second = reader.next_entry();
    EXPECT_STREQ(second.name.data(), "dir\\b.txt");
    EXPECT_EQ(second.offset, first.offset + 4 + 3);

    const PakEntry beyond = reader.next_entry();
    EXPECT_EQ(beyond.name_len, 0);
    EXPECT_EQ(beyond.stored_name, nullptr);
    reader.rewind_directory();
    EXPECT_STREQ(reader.next_entry().name.data(), "caf\xE9");

    // A record found once decodes again from where the walk found it.
    const PakEntry again = reader.entry_at(second.index, second.record);
    EXPECT_STREQ(again.name.data(), "dir\\b.txt");
    EXPECT_EQ(again.index, 1);
    EXPECT_EQ(again.offset, second.offset);
}

// The archive of `entries` with `gap` bytes of junk between the directory
// and the first block: every offset moves past the gap.
Bytes with_gap(const std::vector<TestEntry>& entries, std::size_t gap) {
    Bytes archive = build(entries);
    std::size_t cursor = header_bytes;
    for (std::size_t index = 0; index < entries.size(); ++index) {
        const std::size_t offset_field = cursor + 8 + read_le32(archive.data() + cursor);
        write_le32(archive.data() + offset_field,
                   static_cast<std::uint32_t>(read_le32(archive.data() + offset_field) + gap));
        cursor = offset_field + 4;
    }
    archive.insert(archive.begin() + static_cast<std::ptrdiff_t>(cursor), gap, 0xAB);
    return archive;
}

// Only the records are held, read a piece at a time, however far the first
// block lies past them; a block that begins in the gap still lies inside
// the directory.
TEST_F(Reader, LoadsTheRecordsAndNotWhatLiesBeforeTheFirstBlock) {
    std::vector<TestEntry> entries;
    std::size_t records = 0;
    for (int index = 0; index < 1000; ++index) {
        entries.push_back(entry(std::string(200, 'n') + std::to_string(index), bytes_of(std::to_string(index))));
        records += entry_fixed_bytes + entries.back().name.size();
    }
    constexpr std::size_t gap = 300 * 1024;
    Bytes archive = with_gap(entries, gap);
    const std::size_t last_offset_field = header_bytes + records - 4;
    const std::size_t in_gap_block = header_bytes + records + gap / 2;
    archive = with_field(archive, last_offset_field, static_cast<std::uint32_t>(in_gap_block));
    archive = with_field(archive, in_gap_block, block_stored);  // a block whole within the file

    ArchiveReader reader = recognized(archive);
    EXPECT_EQ(static_cast<std::size_t>(reader.directory_bytes()), records);
    ASSERT_EQ(reader.entry_count(), 1000);
    PakEntry entry;
    for (int index = 0; index < 999; ++index) entry = reader.next_entry();
    EXPECT_EQ(entry.name.data(), std::string(200, 'n') + "998");
    const EntryData data = reader.load_entry_data(entry);
    ASSERT_FALSE(data.data_error);
    EXPECT_EQ(std::string(data.bytes.get(), data.bytes.get() + entry.size), "998");
    const EntryData in_gap = reader.load_entry_data(reader.next_entry());
    ASSERT_TRUE(in_gap.data_error);
    EXPECT_STREQ(in_gap.data_error->reason, "the block shares bytes with the directory or an earlier entry's block");
}

// The records let go come back as they were, with the walk at its start;
// records that changed meanwhile in the file are a read error.
TEST_F(Reader, RecordsLetGoAreReadAgainOnlyAsTheyWere) {
    ArchiveReader reader = recognized(two);
    reader.next_entry();
    reader.let_records_go();
    EXPECT_FALSE(reader.records_held());
    EXPECT_EQ(reader.next_entry().stored_name, nullptr);
    ASSERT_EQ(reader.reload_records(), ReaderStop::None);
    EXPECT_STREQ(reader.next_entry().name.data(), "a.txt");
    const PakEntry second = reader.next_entry();
    EXPECT_STREQ(second.name.data(), "dir\\b.txt");
    const EntryData data = reader.load_entry_data(second);
    EXPECT_EQ(std::string(data.bytes.get(), data.bytes.get() + second.size), "22");

    reader.let_records_go();
    {
        std::fstream file(native("game.pak"), std::ios::binary | std::ios::in | std::ios::out);
        file.seekp(header_bytes + 4);
        file.put('A');
    }
    EXPECT_EQ(reader.reload_records(), ReaderStop::ReadError);
    EXPECT_FALSE(reader.records_held());
}

// The blocks' headers are read at their offsets, those close together at
// once: blocks near and far apart, met out of order, and a deflated block
// whose header the file's end cuts all give what their headers say.
TEST_F(Reader, ReadsBlockHeadersNearAndFarApartInAnyOrder) {
    const std::vector<std::size_t> sizes = {3, 5, 20000, 40000, 7, 5, 70000, 9};
    std::vector<TestEntry> entries;
    for (std::size_t index = 0; index < sizes.size(); ++index) {
        Bytes data(sizes[index], static_cast<std::uint8_t>('a' + index));
        const std::string name{'e', static_cast<char>('0' + index)};
        entries.push_back(entry(name, data, index % 2 == 0 ? block_stored : block_deflated));
    }
    entries.push_back(entry("cut", bytes_of("tail"), block_deflated));
    Bytes archive = build(entries);
    // The two blocks of 5 bytes trade places (the first block stays first:
    // it tells where the directory ends); the last block keeps its flag and
    // loses the rest of its header.
    std::vector<std::size_t> offset_fields;
    std::size_t field = header_bytes;
    for (const TestEntry& e : entries) {
        offset_fields.push_back(field + 4 + e.name.size() + 4);
        field += entry_fixed_bytes + e.name.size();
    }
    const std::uint32_t second = read_le32(archive.data() + offset_fields[1]);
    const std::uint32_t sixth = read_le32(archive.data() + offset_fields[5]);
    archive = with_field(with_field(archive, offset_fields[1], sixth), offset_fields[5], second);
    archive.resize(read_le32(archive.data() + offset_fields.back()) + 6);

    ArchiveReader reader = recognized(archive);
    for (std::size_t index = 0; index < sizes.size(); ++index) {
        const PakEntry loaded = reader.next_entry();
        const EntryData data = reader.load_entry_data(loaded);
        ASSERT_FALSE(data.data_error) << index << ": " << data.data_error->reason;
        const std::size_t source = index == 1 ? 5 : index == 5 ? 1 : index;
        EXPECT_EQ(Bytes(data.bytes.get(), data.bytes.get() + loaded.size), entries[source].data) << index;
    }
    const EntryData cut_short = reader.load_entry_data(reader.next_entry());
    ASSERT_TRUE(cut_short.data_error);
    EXPECT_STREQ(cut_short.data_error->reason, "the block lies outside the archive");
}

// The last entry of each archive is loaded.
struct LoadCase {
    const char* label;
    Bytes archive;
    const char* reason;  // nullptr: the data is good and equals `text`
};

// The reason of a stream that the library refuses: its own words.
constexpr const char* library_words = "";

void PrintTo(const LoadCase& c, std::ostream* out) { *out << c.label; }

class Loading : public Reader, public ::testing::WithParamInterface<LoadCase> {};

TEST_P(Loading, GivesTheDataOrTheDataError) {
    ArchiveReader reader = recognized(GetParam().archive);
    PakEntry last;
    for (std::int32_t index = 0; index < reader.entry_count(); ++index) last = reader.next_entry();
    const EntryData data = reader.load_entry_data(last);
    EXPECT_EQ(data.stop, ReaderStop::None);
    const char* reason = GetParam().reason;
    if (reason == nullptr) {
        ASSERT_FALSE(data.data_error) << data.data_error->reason;
        ASSERT_EQ(static_cast<std::size_t>(last.size), text.size());
        EXPECT_EQ(Bytes(data.bytes.get(), data.bytes.get() + last.size), text);
        return;
    }
    ASSERT_TRUE(data.data_error);
    EXPECT_FALSE(data.bytes);
    if (reason == library_words)
        EXPECT_NE(std::string(data.data_error->reason), "");
    else
        EXPECT_STREQ(data.data_error->reason, reason);
}

const Bytes stored_text = build({entry("e", text)});
const Bytes deflated_text = build({entry("e", text, block_deflated)});
constexpr std::size_t size_field = header_bytes + 4 + 1;
constexpr std::size_t stream_length_field = size_field + 4 + 4 + 4;
// Two entries, "a" and "e": the second's offset can be damaged while the
// first still tells where the directory ends.
const Bytes behind_another = build({entry("a", bytes_of("1")), entry("e", text)});
constexpr std::size_t second_offset_field = header_bytes + entry_fixed_bytes + 1 + 4 + 1 + 4;

Bytes damaged_checksum() {
    Bytes archive = deflated_text;
    archive.back() ^= 1;
    return archive;
}

INSTANTIATE_TEST_SUITE_P(
    Archives, Loading,
    ::testing::Values(
        LoadCase{"stored", stored_text, nullptr}, LoadCase{"deflated", deflated_text, nullptr},
        LoadCase{"any_nonzero_flag_means_deflated", build({entry("e", text, 7)}), nullptr},
        LoadCase{"stored_bytes_cut_short", cut(stored_text, 1), "the block lies outside the archive"},
        LoadCase{"stream_cut_short", cut(deflated_text, 1), "the block lies outside the archive"},
        LoadCase{"stream_length_past_the_end", with_field(deflated_text, stream_length_field, 0x7FFFFFFF),
                 "the block lies outside the archive"},
        LoadCase{"behind_another", behind_another, nullptr},
        LoadCase{"offset_past_the_end",
                 with_field(behind_another, second_offset_field, static_cast<std::uint32_t>(behind_another.size())),
                 "the block lies outside the archive"},
        LoadCase{"offset_negative", with_field(behind_another, second_offset_field, 0x80000000u),
                 "the block lies outside the archive"},
        LoadCase{"stored_size_past_the_end", with_field(stored_text, size_field, 0x7FFFFFFF),
                 "the block lies outside the archive"},
        LoadCase{"size_negative", with_field(stored_text, size_field, 0xFFFFFFFFu), "the entry's size is negative"},
        LoadCase{"stream_longer_than_the_size",
                 with_field(deflated_text, size_field, static_cast<std::uint32_t>(text.size() - 1)),
                 "the stream holds more than the entry's size"},
        LoadCase{"stream_shorter_than_the_size",
                 with_field(deflated_text, size_field, static_cast<std::uint32_t>(text.size() + 1)),
                 "the stream ends before the entry's size"},
        LoadCase{"claimed_size_of_2_GiB_from_a_small_stream", with_field(deflated_text, size_field, 0x7FFFFFFF),
                 "the stream is too short to give the entry's size"},
        LoadCase{"block_of_an_earlier_entry", with_field(behind_another, second_offset_field, header_bytes + 26),
                 "the block shares bytes with the directory or an earlier entry's block"},
        LoadCase{"block_inside_the_directory", with_field(behind_another, second_offset_field, header_bytes),
                 "the block shares bytes with the directory or an earlier entry's block"},
        LoadCase{"checksum_damaged", damaged_checksum(), library_words},
        LoadCase{"stream_not_deflate", build({entry("e", text, block_deflated, Bytes(40, 0))}), library_words}),
    label_of<LoadCase>);

// An inflater that finds no memory says nothing of the data: the entry is
// out of memory, never damaged, and loads once there is memory again.
void* no_memory(std::size_t) { return nullptr; }

TEST_F(Reader, AnInflaterWithoutMemoryIsNoDataError) {
    ArchiveReader reader = recognized(deflated_text);
    const PakEntry entry = reader.next_entry();
    libdeflate_set_memory_allocator(no_memory, std::free);
    const EntryData starved = reader.load_entry_data(entry);
    libdeflate_set_memory_allocator(std::malloc, std::free);
    EXPECT_TRUE(starved.out_of_memory);
    EXPECT_FALSE(starved.data_error) << starved.data_error->reason;
    EXPECT_FALSE(starved.bytes);
    const EntryData fed = reader.load_entry_data(entry);
    ASSERT_FALSE(fed.out_of_memory);
    ASSERT_FALSE(fed.data_error);
    EXPECT_EQ(Bytes(fed.bytes.get(), fed.bytes.get() + entry.size), text);
}

TEST_F(Reader, BlockHeaderTellsWhetherTheBlockLiesInsideTheFile) {
    ArchiveReader reader = recognized(deflated_text);
    const PakEntry first = reader.next_entry();
    const BlockHeader block = reader.read_block_header(first);
    EXPECT_TRUE(block.inside_archive);
    EXPECT_FALSE(block.read_error);
    EXPECT_EQ(block.flag, block_deflated);
    EXPECT_EQ(std::size_t{block.stored_length} + stream_length_field + 4, deflated_text.size());

    PakEntry moved = first;
    moved.offset = static_cast<std::int32_t>(deflated_text.size() - 4);  // the flag fits, the length does not
    EXPECT_FALSE(reader.read_block_header(moved).inside_archive);
    EXPECT_FALSE(reader.read_block_header(moved).read_error);
}

// What loading ahead counts for an entry's stream: the deflated block's
// length; nothing for a stored block, a block that runs past the end of the
// file, an index outside the directory, or before prepare_loading.
TEST_F(Reader, StreamBytesAreTheDeflatedBlocksLength) {
    const Bytes stream = deflated(text);
    Bytes archive =
        build({entry("stored", text), entry("packed", text, block_deflated), entry("past_end", text, block_deflated)});
    // The last block claims a stream running past the end of the file.
    const std::size_t last_length_field = archive.size() - stream.size() - 4;
    archive = with_field(archive, last_length_field, 0x7fffff00u);
    ArchiveReader reader = recognized(archive);
    EXPECT_EQ(reader.stream_bytes(1), 0u);
    ASSERT_EQ(reader.prepare_loading(), ReaderStop::None);
    EXPECT_EQ(reader.stream_bytes(0), 0u);
    EXPECT_EQ(reader.stream_bytes(1), stream.size());
    EXPECT_EQ(reader.stream_bytes(2), 0u);
    EXPECT_EQ(reader.stream_bytes(3), 0u);
    EXPECT_EQ(reader.stream_bytes(-1), 0u);
}

// An entry's data read in pieces of any size is its data, whether the block
// is stored or deflated and whether its stream is longer than one read of
// the file; a damaged stream ends with a data error.
TEST_F(Reader, BlockStreamGivesTheDataInPiecesOfAnySize) {
    Bytes noise(BlockStream::input_bytes * 3 + 123);
    std::uint32_t seed = 12345;
    for (std::uint8_t& byte : noise) {
        seed = seed * 1103515245u + 12345u;
        byte = static_cast<std::uint8_t>(seed >> 24);
    }
    Bytes damaged = deflated(text);
    damaged.back() ^= 0xFF;
    ArchiveReader reader =
        recognized(build({entry("stored", noise), entry("noise", noise, block_deflated),
                          entry("text", text, block_deflated), entry("damaged", text, block_deflated, damaged)}));
    BlockStream stream;
    ASSERT_TRUE(stream.make_ready());
    for (const std::uint32_t room : {7u, 65536u, 1u << 20}) {
        reader.rewind_directory();
        for (int index = 0; index < reader.entry_count(); ++index) {
            const PakEntry entry = reader.next_entry();
            SCOPED_TRACE(std::string(entry.name.data()) + " in pieces of " + std::to_string(room));
            const ArchiveReader::ReadBlock block = reader.check_entry_block(entry);
            ASSERT_EQ(block.stop, ReaderStop::None);
            ASSERT_FALSE(block.data_error);
            stream.begin(reader.file(), static_cast<std::uint32_t>(entry.size), block);
            Bytes data;
            Bytes piece(room);
            BlockStream::Piece got;
            do {
                got = stream.next(piece.data(), room, nullptr);
                ASSERT_EQ(got.stop, ReaderStop::None);
                data.insert(data.end(), piece.begin(), piece.begin() + got.length);
            } while (!got.done && !got.data_error);
            if (index == 3) {
                EXPECT_TRUE(got.data_error);
            } else {
                EXPECT_FALSE(got.data_error);
                EXPECT_TRUE(data == (index == 2 ? text : noise));
            }
        }
    }
}

}  // namespace
