#include "pak/pieced_stream.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "pak/codec.h"
#include "pak/deflate_library.h"
#include "pak/stream_inflater.h"
#include "sample_bytes.h"

namespace {

// Text and random runs, so that pieces hold blocks of every kind.
Bytes mixed(std::size_t n) {
    Bytes out;
    unsigned seed = 1;
    while (out.size() < n) {
        const Bytes run = seed % 3 == 0 ? random_bytes(5000, seed) : text_like(7000, seed);
        out.insert(out.end(), run.begin(), run.end());
        ++seed;
    }
    out.resize(n);
    return out;
}

struct Piece {
    std::uint32_t offset;  // of its plain bytes in the input
    Bytes bytes;
    std::uint32_t adler;
};

// Packs piece `index` of `data`, cut in pieces of `piece_bytes`, weighed on
// `whole_sample` where there is one.
Piece pack_one(PiecePacker* packer, const Bytes& data, std::uint32_t piece_bytes, std::size_t index,
               const std::uint8_t* whole_sample = nullptr) {
    const std::size_t offset = index * piece_bytes;
    const std::uint32_t size = static_cast<std::uint32_t>(std::min<std::size_t>(piece_bytes, data.size() - offset));
    const bool last = offset + size == data.size();
    Bytes room(piece_capacity(size));
    const PackedPiece packed = pack_piece(packer, data.data() + offset, size, last, whole_sample, room.data(),
                                          static_cast<std::uint32_t>(room.size()));
    EXPECT_EQ(packed.failure, 0);
    room.resize(packed.length);
    return {static_cast<std::uint32_t>(offset), room, packed.adler};
}

std::size_t piece_count(const Bytes& data, std::uint32_t piece_bytes) {
    return data.empty() ? 1 : (data.size() + piece_bytes - 1) / piece_bytes;
}

// The whole stream: header, pieces in order, trailer.
Bytes join(const std::vector<Piece>& pieces, const Bytes& data, int level) {
    Bytes stream;
    const auto header = zlib_stream_header(level);
    stream.insert(stream.end(), header.begin(), header.end());
    PiecedAdler adler;
    for (std::size_t i = 0; i < pieces.size(); ++i) {
        stream.insert(stream.end(), pieces[i].bytes.begin(), pieces[i].bytes.end());
        const std::size_t end = i + 1 < pieces.size() ? pieces[i + 1].offset : data.size();
        adler.add_piece(pieces[i].adler, static_cast<std::uint32_t>(end - pieces[i].offset));
    }
    const auto trailer = adler.trailer();
    stream.insert(stream.end(), trailer.begin(), trailer.end());
    return stream;
}

std::vector<Piece> pack_all(const Bytes& data, int level, std::uint32_t piece_bytes,
                            const std::uint8_t* whole_sample = nullptr) {
    PiecePacker* packer = create_piece_packer(level);
    EXPECT_NE(packer, nullptr);
    std::vector<Piece> pieces;
    for (std::size_t i = 0; i < piece_count(data, piece_bytes); ++i)
        pieces.push_back(pack_one(packer, data, piece_bytes, i, whole_sample));
    free_piece_packer(packer);
    return pieces;
}

Bytes zlib_uncompress(const Bytes& stream, std::size_t size, int* result) {
    Bytes out(size + 1);
    uLongf length = static_cast<uLongf>(out.size());
    *result = uncompress(out.data(), &length, stream.data(), static_cast<uLong>(stream.size()));
    out.resize(length);
    return out;
}

// A piece that more follow, made final at its second empty stored block and
// inflated alone as a raw deflate stream.
Bytes inflate_alone(Bytes piece, std::size_t size) {
    piece[piece.size() - 5] |= 0x01;
    z_stream z{};
    EXPECT_EQ(inflateInit2(&z, -MAX_WBITS), Z_OK);
    Bytes out(size + 1);
    z.next_in = piece.data();
    z.avail_in = static_cast<uInt>(piece.size());
    z.next_out = out.data();
    z.avail_out = static_cast<uInt>(out.size());
    EXPECT_EQ(inflate(&z, Z_FINISH), Z_STREAM_END);
    EXPECT_EQ(z.avail_in, 0u);
    out.resize(z.total_out);
    inflateEnd(&z);
    return out;
}

// Inflates with the program's stream inflater, in chunks of 64 KiB.
Bytes stream_inflate(const Bytes& stream, std::uint32_t size) {
    StreamInflater* inflater = create_stream_inflater();
    EXPECT_TRUE(inflater_begin(inflater, size));
    Bytes out;
    Bytes room(stream_inflater_output_bytes);
    std::size_t at = 0;
    for (;;) {
        const std::size_t take = std::min<std::size_t>(65536, stream.size() - at);
        const InflateStep step =
            inflater_step(inflater, stream.data() + at, static_cast<std::uint32_t>(take), at + take == stream.size(),
                          room.data(), static_cast<std::uint32_t>(room.size()));
        out.insert(out.end(), room.begin(), room.begin() + step.produced);
        at += step.consumed;
        EXPECT_FALSE(step.error) << step.error->reason;
        if (step.done || step.error) break;
    }
    free_stream_inflater(inflater);
    return out;
}

TEST(PiecedStream, HeaderNamesTheLevelAsZlibDoes) {
    const Bytes data = text_like(1000);
    for (int level = 1; level <= 9; ++level) {
        SCOPED_TRACE(level);
        uLongf length = compressBound(1000);
        Bytes zlib_stream(length);
        ASSERT_EQ(compress2(zlib_stream.data(), &length, data.data(), 1000, level), Z_OK);
        const auto header = zlib_stream_header(level);
        EXPECT_EQ(header[0], zlib_stream[0]);
        EXPECT_EQ(header[1], zlib_stream[1]);
    }
    EXPECT_EQ(zlib_stream_header(1)[1], 0x01);
    EXPECT_EQ(zlib_stream_header(6)[1], 0x9C);
}

TEST(PiecedStream, PieceCountOfTheFixedSize) {
    EXPECT_EQ(stream_piece_count(0), 1u);
    EXPECT_EQ(stream_piece_count(1), 1u);
    EXPECT_EQ(stream_piece_count(stream_piece_bytes), 1u);
    EXPECT_EQ(stream_piece_count(stream_piece_bytes + 1ull), 2u);
    EXPECT_EQ(stream_piece_count(3ull * stream_piece_bytes), 3u);
    EXPECT_EQ(stream_piece_count(0x7FFFFFFFull), 512u);
}

// Joined pieces are one zlib stream: zlib, libdeflate and the stream inflater
// all read back exactly the input, whatever the sizes around the pieces'
// bounds. Small pieces here stand for the program's size: the packer takes
// any.
TEST(PiecedStream, JoinedPiecesAreOneZlibStream) {
    struct Case {
        const char* what;
        Bytes data;
        std::uint32_t piece_bytes;
    };
    const std::uint32_t piece = 64 * 1024;
    const Case cases[] = {
        {"empty", {}, piece},
        {"one byte", text_like(1), piece},
        {"one piece less a byte", mixed(piece - 1), piece},
        {"exactly one piece", mixed(piece), piece},
        {"one piece and a byte", mixed(piece + 1), piece},
        {"exactly three pieces", mixed(3 * piece), piece},
        {"three pieces and a byte", mixed(3 * piece + 1), piece},
        {"random", random_bytes(2 * piece + 100, 7), piece},
        {"text in pieces that zlib packs", text_like(3000), 100},
        {"pieces of one byte", text_like(40), 1},
    };
    for (const Case& c : cases) {
        for (int level : {1, 6, 9}) {
            SCOPED_TRACE(testing::Message() << c.what << ", level " << level);
            const std::vector<Piece> pieces = pack_all(c.data, level, c.piece_bytes);
            ASSERT_EQ(pieces.size(), piece_count(c.data, c.piece_bytes));
            for (std::size_t i = 0; i + 1 < pieces.size(); ++i) {
                // A piece that more follow ends with two empty stored
                // blocks, the second's header on a byte of its own.
                const Bytes& bytes = pieces[i].bytes;
                ASSERT_GE(bytes.size(), 10u);
                EXPECT_EQ(Bytes(bytes.end() - 9, bytes.end()),
                          (Bytes{0x00, 0x00, 0xFF, 0xFF, 0x00, 0x00, 0x00, 0xFF, 0xFF}));
                const std::size_t end = pieces[i + 1].offset;
                EXPECT_EQ(inflate_alone(bytes, end - pieces[i].offset),
                          Bytes(c.data.begin() + pieces[i].offset, c.data.begin() + static_cast<std::ptrdiff_t>(end)));
            }
            const Bytes stream = join(pieces, c.data, level);
            int result = 0;
            EXPECT_EQ(zlib_uncompress(stream, c.data.size(), &result), c.data);
            EXPECT_EQ(result, Z_OK);
            Bytes back(c.data.size());
            const std::optional<DataError> error =
                inflate_buffer(stream.data(), static_cast<std::uint32_t>(stream.size()), back.data(),
                               static_cast<std::uint32_t>(back.size()));
            EXPECT_FALSE(error);
            EXPECT_EQ(back, c.data);
            EXPECT_EQ(stream_inflate(stream, static_cast<std::uint32_t>(c.data.size())), c.data);
        }
    }
}

TEST(PiecedStream, AdlerOfThePiecesIsTheInputs) {
    const Bytes data = mixed(100000);
    PiecedAdler adler;
    adler.add_piece(static_cast<std::uint32_t>(adler32(1, data.data(), 30000)), 30000);
    adler.add_piece(static_cast<std::uint32_t>(adler32(1, data.data() + 30000, 0)), 0);
    adler.add_piece(static_cast<std::uint32_t>(adler32(1, data.data() + 30000, 70000)), 70000);
    const std::uint32_t whole = static_cast<std::uint32_t>(adler32(1, data.data(), 100000));
    EXPECT_EQ(adler.value(), whole);
    const auto trailer = adler.trailer();
    EXPECT_EQ(trailer[0], whole >> 24);
    EXPECT_EQ(trailer[3], whole & 0xFF);
    EXPECT_EQ(PiecedAdler().value(), 1u);
}

// A piece's bytes depend on nothing but its own bytes and the level: pieces
// packed in any order by any packer join into the same stream, as with any
// number of workers.
TEST(PiecedStream, BytesDoNotDependOnWhoPacksWhichPiece) {
    const Bytes data = mixed(5 * 50000 + 123);
    const std::uint32_t piece = 50000;
    const std::vector<Piece> in_order = pack_all(data, 6, piece);
    PiecePacker* first = create_piece_packer(6);
    PiecePacker* second = create_piece_packer(6);
    std::vector<Piece> shuffled(in_order.size());
    for (std::size_t i = in_order.size(); i-- > 0;) shuffled[i] = pack_one(i % 2 == 0 ? first : second, data, piece, i);
    free_piece_packer(first);
    free_piece_packer(second);
    EXPECT_EQ(join(shuffled, data, 6), join(in_order, data, 6));
}

// The program's own piece size, once: the input one byte longer than a
// piece, so that a full piece is joined to a piece of one byte.
TEST(PiecedStream, FixedPieceSizeAndOneByteMore) {
    const Bytes data = mixed(stream_piece_bytes + 1);
    const std::vector<Piece> pieces = pack_all(data, 1, stream_piece_bytes);
    ASSERT_EQ(pieces.size(), 2u);
    const Bytes stream = join(pieces, data, 1);
    int result = 0;
    EXPECT_TRUE(zlib_uncompress(stream, data.size(), &result) == data);
    EXPECT_EQ(result, Z_OK);
}

// Text of many words, then as much of a table of records (a counter, small
// numbers, a fraction): halves that a sample of each alone weighs otherwise
// than a sample of both.
Bytes text_then_table(std::size_t half) {
    std::mt19937 generator(11);
    std::vector<std::string> words(2000);
    for (std::string& word : words)
        for (std::size_t letters = 2 + generator() % 8; word.size() < letters;)
            word.push_back(static_cast<char>('a' + generator() % 16));
    Bytes out;
    while (out.size() < half) {
        const std::string& word = words[generator() % words.size()];
        out.insert(out.end(), word.begin(), word.end());
        out.push_back(generator() % 12 == 0 ? '\n' : ' ');
    }
    out.resize(half);
    for (std::uint32_t record = 0; out.size() < 2 * half; ++record) {
        const std::uint32_t fields[] = {record, static_cast<std::uint32_t>(generator() % 50),
                                        static_cast<std::uint32_t>(generator() % 4 == 0 ? 100 : generator() % 3),
                                        static_cast<std::uint32_t>(0x41000000 | (generator() & 0x7FFFFF))};
        for (const std::uint32_t field : fields)
            for (int shift = 0; shift < 32; shift += 8) out.push_back(static_cast<std::uint8_t>(field >> shift));
    }
    out.resize(2 * half);
    return out;
}

// Each piece weighed on its own half took another road than the input whole
// at level 1 and packed 3 % larger in all.
TEST(PiecedStream, PiecesWeighedOnTheWholeSamplePackAboutAsSmallAsTheWhole) {
    const std::uint32_t half = 512 * 1024;
    const Bytes data = text_then_table(half);
    Bytes sample(weighing_sample_bytes);
    take_weighing_sample(data.data(), data.size(), sample.data());
    Bytes whole(packed_capacity(static_cast<std::uint32_t>(data.size())));
    for (int level : {1, 3, 6}) {
        const Bytes stream = join(pack_all(data, level, half, sample.data()), data, level);
        const DeflateOutcome outcome = deflate_buffer(data.data(), static_cast<std::uint32_t>(data.size()), level,
                                                      whole.data(), static_cast<std::uint32_t>(whole.size()));
        ASSERT_EQ(outcome.failure, 0);
        EXPECT_LE(double(stream.size()), double(outcome.length) * 1.001) << "level " << level;
    }
}

// A piece packed in less room than piece_capacity, as a guessed room gives
// it, is either the very bytes of the full room or refused for room, never
// other bytes: the room a guess gives changes no archive.
TEST(PiecedStream, AnyRoomGivesTheSameBytesOrNoRoom) {
    const std::uint32_t size = 300 * 1024;
    Bytes letters(size);  // four letters at random: the most matches a place can have
    std::mt19937 generator(3);
    for (auto& byte : letters) byte = static_cast<std::uint8_t>('a' + generator() % 4);
    const Bytes inputs[] = {text_like(size, 4), random_bytes(size, 5), mixed(size), letters};
    for (const Bytes& data : inputs) {
        Bytes sample(weighing_sample_bytes);
        take_weighing_sample(data.data(), data.size(), sample.data());
        for (const int level : {1, 6, 8, 9}) {
            PiecePacker* packer = create_piece_packer(level);
            const auto pack = [&](bool last, std::uint32_t room, Bytes& out) {
                out.assign(room, 0);
                const PackedPiece packed = pack_piece(packer, data.data(), size, last, sample.data(), out.data(), room);
                out.resize(packed.length);
                return packed.failure;
            };
            for (const bool last : {false, true}) {
                Bytes full;
                ASSERT_EQ(pack(last, piece_capacity(size), full), 0);
                const auto length = static_cast<std::uint32_t>(full.size());
                for (const std::uint32_t room : {length / 2, length - 1, length, length + 8, length + 9, length + 10,
                                                 length + 64, guessed_piece_room(packer, sample.data(), size)}) {
                    SCOPED_TRACE(testing::Message() << "level " << level << (last ? ", last" : "") << ", room " << room
                                                    << " for " << length << " bytes");
                    Bytes out;
                    const int failure = pack(last, room, out);
                    if (failure != 0) {
                        EXPECT_EQ(failure, piece_no_room);
                        // The library wants a few bytes beyond the whole
                        // stream, which has six more than the piece.
                        EXPECT_LT(room, length + 16);
                    } else {
                        EXPECT_EQ(out, full);
                    }
                }
            }
            free_piece_packer(packer);
        }
    }
}

// The guess gives noise its full room and text far less, within it.
TEST(PiecedStream, GuessedRoomFollowsTheSample) {
    const std::uint32_t size = stream_piece_bytes;
    PiecePacker* packer = create_piece_packer(9);
    Bytes sample(weighing_sample_bytes);
    const Bytes noise = random_bytes(sample.size(), 8);
    EXPECT_EQ(guessed_piece_room(packer, noise.data(), size), piece_capacity(size));
    const Bytes text = text_like(sample.size(), 9);
    const std::uint32_t text_room = guessed_piece_room(packer, text.data(), size);
    EXPECT_LT(text_room, size / 2);
    EXPECT_LT(guessed_piece_room(packer, text.data(), 1000), piece_capacity(1000) + 1);
    free_piece_packer(packer);
}

TEST(PiecedStream, RefusesLevelsOutsideOneToNineAndTooLittleRoom) {
    EXPECT_EQ(create_piece_packer(0), nullptr);
    EXPECT_EQ(create_piece_packer(10), nullptr);
    PiecePacker* packer = create_piece_packer(6);
    const Bytes data = random_bytes(10000, 7);
    Bytes room(100);
    for (bool last : {false, true}) {
        const PackedPiece packed = pack_piece(packer, data.data(), 10000, last, nullptr, room.data(), 100);
        EXPECT_NE(packed.failure, 0);
    }
    free_piece_packer(packer);
}

}  // namespace
