// The archive writer into a file of the scratch directory: what it writes is
// read back by the reader and by zlib, a stream in pieces gets its length
// written back, a block can be taken back, and nothing is written past the
// largest offset the format holds.

#include "pak/archive_writer.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "pak/codec.h"
#include "pak/deflate_library.h"
#include "pak/pieced_stream.h"
#include "pak/reader.h"
#include "deflated_bytes.h"
#include "platform/platform.h"
#include "platform_scratch_directory.h"
#include "sample_bytes.h"

namespace {

// Writes `data` as a stream in pieces of `piece_bytes`.
WriteOutcome write_in_pieces(ArchiveWriter& writer, const Bytes& data, std::uint32_t piece_bytes, int level) {
    // The packer's level matches the level `begin_stream` writes into the stream header.
    PiecePacker* packer = create_piece_packer(level);
    EXPECT_NE(packer, nullptr);
    WriteOutcome outcome = writer.begin_stream(level);
    // The loop stops at the first outcome that is not Written. The `offset == 0` test gives empty
    // data exactly one piece of zero bytes, flagged as last because 0 + 0 equals the size.
    for (std::size_t offset = 0; outcome == WriteOutcome::Written && (offset < data.size() || offset == 0);
         offset += piece_bytes) {
        const auto size = static_cast<std::uint32_t>(std::min<std::size_t>(piece_bytes, data.size() - offset));
        Bytes room(piece_capacity(size));
        // A piece is flagged as last when it reaches the end of `data`. No weighing sample is
        // passed.
        const PackedPiece piece = pack_piece(packer, data.data() + offset, size, offset + size == data.size(), nullptr,
                                             room.data(), static_cast<std::uint32_t>(room.size()));
        EXPECT_EQ(piece.failure, 0);
        // The writer gets each piece's Adler-32 and its plain size, from which it joins the
        // trailer.
        outcome = writer.add_piece(room.data(), piece.length, piece.adler, size);
        if (data.empty()) break;
    }
    free_piece_packer(packer);
    // The block is finished only when every piece was written. Otherwise the failing outcome is
    // returned and the block stays unfinished.
    return outcome == WriteOutcome::Written ? writer.finish_block() : outcome;
}

// One entry to be written: its name, its content, and the offset of its block, filled in once the
// block is written.
struct Written {
    std::string name;
    Bytes data;
    std::uint32_t offset = 0;
};

// Each test writes into game.pak in the scratch directory. TearDown closes whatever handle `file_`
// holds at the end.
class Writer : public ScratchDirectory {
protected:
    void SetUp() override {
        ScratchDirectory::SetUp();
        file_ = platform::file_open(internal("game.pak").c_str(), platform::FileMode::Write);
        ASSERT_NE(file_, nullptr);
    }
    void TearDown() override {
        if (file_ != nullptr) platform::file_close(file_);
        ScratchDirectory::TearDown();
    }

    // Writes the directory of `entries` with the writer.
    void write_directory(ArchiveWriter& writer, const std::vector<Written>& entries) {
        // This helper is called once before the blocks, with every offset still 0, and again after
        // them with the offsets the blocks got.
        ASSERT_EQ(writer.begin_directory(static_cast<std::int32_t>(entries.size())), WriteOutcome::Written);
        for (const Written& entry : entries)
            writer.write_record(entry.name.data(), static_cast<std::int32_t>(entry.name.size()),
                                static_cast<std::uint32_t>(entry.data.size()), entry.offset);
        ASSERT_EQ(writer.end_directory(), WriteOutcome::Written);
    }

    // Closes the file and checks that the reader gives every entry's data.
    void expect_read_back(const std::vector<Written>& entries) {
        // Reopening for reading replaces `file_`, so TearDown closes the reading handle instead.
        ASSERT_TRUE(platform::file_close(file_));
        file_ = platform::file_open(internal("game.pak").c_str(), platform::FileMode::Read);
        ASSERT_NE(file_, nullptr);
        ArchiveReader reader(file_);
        ASSERT_EQ(reader.recognize_archive(), Recognition::Recognized);
        ASSERT_EQ(reader.entry_count(), static_cast<std::int32_t>(entries.size()));
        for (const Written& expected : entries) {
            const PakEntry entry = reader.next_entry();
            SCOPED_TRACE(expected.name);
            EXPECT_STREQ(entry.name.data(), expected.name.c_str());
            EXPECT_EQ(static_cast<std::uint32_t>(entry.offset), expected.offset);
            const EntryData data = reader.load_entry_data(entry);
            ASSERT_EQ(data.stop, ReaderStop::None);
            // The streamed reason is evaluated only when the assertion fails, that is, only when a
            // data error is present.
            ASSERT_FALSE(data.data_error) << data.data_error->reason;
            EXPECT_EQ(Bytes(data.bytes.get(), data.bytes.get() + entry.size), expected.data);
        }
    }

    platform::File* file_ = nullptr;
};

// The seven entries cover a whole stored block and one stored in parts, an empty stored block, a
// whole deflated stream, and pieced streams of several pieces, one piece and no data.
TEST_F(Writer, WritesEveryKindOfBlockAfterTheDirectory) {
    ArchiveWriter writer(file_);
    std::vector<Written> entries = {{"stored.txt", text_like(3000, 1)},
                                    {"stored in parts.bin", random_bytes(5000, 11)},
                                    {"empty.txt", {}},
                                    {"deflated.txt", text_like(70000, 2)},
                                    {"pieces.txt", text_like(200000, 3)},
                                    {"one piece.bin", random_bytes(9000, 11)},
                                    {"no pieces.bin", {}}};
    write_directory(writer, entries);

    ASSERT_EQ(writer.write_block(block_stored, entries[0].data.data(), 3000), WriteOutcome::Written);
    // The offset is read after `write_block` here, but right after `begin_stored_block` for the
    // entry stored in parts. `block_offset` names the block last begun.
    entries[0].offset = static_cast<std::uint32_t>(writer.block_offset());
    ASSERT_EQ(writer.begin_stored_block(), WriteOutcome::Written);
    entries[1].offset = static_cast<std::uint32_t>(writer.block_offset());
    ASSERT_EQ(writer.add_bytes(entries[1].data.data(), 1000), WriteOutcome::Written);
    ASSERT_EQ(writer.add_bytes(entries[1].data.data() + 1000, 4000), WriteOutcome::Written);
    ASSERT_EQ(writer.finish_block(), WriteOutcome::Written);
    ASSERT_EQ(writer.write_block(block_stored, nullptr, 0), WriteOutcome::Written);
    entries[2].offset = static_cast<std::uint32_t>(writer.block_offset());
    const Bytes stream = deflated(entries[3].data, 6);
    ASSERT_EQ(writer.write_block(block_deflated, stream.data(), static_cast<std::uint32_t>(stream.size())),
              WriteOutcome::Written);
    entries[3].offset = static_cast<std::uint32_t>(writer.block_offset());
    for (std::size_t index = 4; index < entries.size(); ++index) {
        // The pieces are 64 KiB at level 9. 200000 bytes make four pieces (3 × 65536 + 3392), 9000
        // bytes make one, and empty data makes one empty piece.
        ASSERT_EQ(write_in_pieces(writer, entries[index].data, 64 * 1024, 9), WriteOutcome::Written);
        entries[index].offset = static_cast<std::uint32_t>(writer.block_offset());
    }

    write_directory(writer, entries);
    expect_read_back(entries);
}

// The stream in pieces is one zlib stream that zlib reads whole, with the
// level's header, and its length field counts exactly its bytes.
TEST_F(Writer, AStreamInPiecesIsOneZlibStreamOfTheLengthItsHeaderSays) {
    const Bytes data = text_like(300000, 4);
    ArchiveWriter writer(file_);
    // 300000 bytes in pieces of 100000 give exactly three pieces, all at level 1.
    ASSERT_EQ(write_in_pieces(writer, data, 100000, 1), WriteOutcome::Written);
    // With no directory written, the first block starts at offset 0.
    EXPECT_EQ(writer.block_offset(), 0);
    ASSERT_TRUE(platform::file_close(file_));
    // Setting `file_` to null keeps TearDown from closing the file a second time.
    file_ = nullptr;
    const std::string written = read_file(native("game.pak"));
    ASSERT_GE(written.size(), 10u);
    const Bytes block(written.begin(), written.end());
    // The block opens with a little-endian kind, then a length that counts everything after these
    // 8 bytes. The zlib header 78 01 follows, which is the one for level 1.
    EXPECT_EQ(read_le32(block.data()), block_deflated);
    EXPECT_EQ(read_le32(block.data() + 4), block.size() - 8);
    EXPECT_EQ(block[8], 0x78);
    EXPECT_EQ(block[9], 0x01);
    Bytes back(data.size());
    uLongf back_length = static_cast<uLongf>(back.size());
    // Inflating everything after the 8-byte header in one call shows the pieces, joined with their
    // trailer, form a single valid stream.
    ASSERT_EQ(uncompress(back.data(), &back_length, block.data() + 8, static_cast<uLong>(block.size() - 8)), Z_OK);
    EXPECT_EQ(back, data);
}

TEST_F(Writer, ABlockTakenBackLeavesNoTrace) {
    ArchiveWriter writer(file_);
    std::vector<Written> entries = {{"kept.txt", text_like(100, 5)}};
    write_directory(writer, entries);
    const Bytes dropped = text_like(50000, 6);
    // `before` is the position just past the directory, where the dropped block starts.
    const std::int64_t before = platform::file_tell(file_);
    ASSERT_EQ(writer.begin_stream(6), WriteOutcome::Written);
    PiecePacker* packer = create_piece_packer(6);
    Bytes room(piece_capacity(20000));
    const PackedPiece piece =
        pack_piece(packer, dropped.data(), 20000, false, nullptr, room.data(), piece_capacity(20000));
    free_piece_packer(packer);
    ASSERT_EQ(writer.add_piece(room.data(), piece.length, piece.adler, 20000), WriteOutcome::Written);
    // Taking the block back returns the file position to where its header began.
    ASSERT_EQ(writer.take_back_block(), WriteOutcome::Written);
    EXPECT_EQ(platform::file_tell(file_), before);

    ASSERT_EQ(writer.write_block(block_stored, entries[0].data.data(), 100), WriteOutcome::Written);
    entries[0].offset = static_cast<std::uint32_t>(writer.block_offset());
    EXPECT_EQ(entries[0].offset, before);
    write_directory(writer, entries);
    expect_read_back(entries);
    // The stored block takes 4 bytes ahead of its 100 bytes of data, and nothing of the dropped
    // stream remains in the file's length.
    EXPECT_EQ(read_file(native("game.pak")).size(), static_cast<std::size_t>(before) + 4 + 100);
}

// Near the largest offset, a block or piece that would end past it is
// refused before any byte of it is written; one that ends on it is not.
TEST_F(Writer, NothingIsWrittenPastTheLargestOffset) {
    ArchiveWriter writer(file_);
    const std::uint8_t bytes[32] = {};
    // 20 bytes remain before the limit. A deflated block of 13 needs 8 + 13 = 21 bytes, and a
    // stored block of 17 needs 4 + 17 = 21, so both are refused.
    ASSERT_TRUE(platform::file_seek(file_, max_archive_offset - 20));
    EXPECT_EQ(writer.write_block(block_deflated, bytes, 13), WriteOutcome::PastFormatLimit);
    EXPECT_EQ(writer.write_block(block_stored, bytes, 17), WriteOutcome::PastFormatLimit);
    EXPECT_EQ(platform::file_tell(file_), max_archive_offset - 20);
    ASSERT_EQ(writer.begin_stream(6), WriteOutcome::Written);
    // The 8-byte block header and the 2-byte zlib header leave 10 bytes. A 6-byte piece plus the
    // 4-byte Adler-32 trailer ends on the limit, while a 7-byte piece would pass it.
    EXPECT_EQ(writer.add_piece(bytes, 7, 1, 0), WriteOutcome::PastFormatLimit);
    EXPECT_EQ(writer.add_piece(bytes, 6, 1, 0), WriteOutcome::Written);
    EXPECT_EQ(writer.finish_block(), WriteOutcome::Written);
    EXPECT_EQ(platform::file_tell(file_), max_archive_offset);
    // Once the file ends exactly on the limit, even one more byte is refused.
    EXPECT_EQ(writer.add_bytes(bytes, 1), WriteOutcome::PastFormatLimit);
    // Truncating to nothing keeps the scratch file from staying about 2 GiB long after the seek
    // and writes.
    ASSERT_TRUE(platform::file_truncate(file_, 0));
}

}  // namespace
