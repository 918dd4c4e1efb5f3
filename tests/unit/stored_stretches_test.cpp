#include "pak/stored_stretches.h"

#include <gtest/gtest.h>
#include <libdeflate.h>
#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "pak/codec.h"
#include "pak/deflate_library.h"
#include "deflated_bytes.h"
#include "sample_bytes.h"

namespace {

constexpr std::uint32_t chunk = 4096;

// An input laid out chunk by chunk: 'n' a chunk of noise, 't' one of text;
// `tail` more bytes of text after the last whole chunk.
Bytes laid_out(const std::string& layout, std::size_t tail, unsigned seed) {
    Bytes out;
    unsigned next = seed;
    for (const char kind : layout) {
        const Bytes part = kind == 'n' ? random_bytes(chunk, ++next) : text_like(chunk, ++next);
        out.insert(out.end(), part.begin(), part.end());
    }
    const Bytes rest = text_like(tail, ++next);
    out.insert(out.end(), rest.begin(), rest.end());
    return out;
}

std::vector<std::uint8_t> flags_of(const std::string& layout) {
    std::vector<std::uint8_t> flags;
    for (const char kind : layout) flags.push_back(kind == 'n' ? 1 : 0);
    flags.push_back(0);  // the tail, if any, is packable
    return flags;
}

Bytes stretched(z_stream_s*& slot, const Bytes& data, const std::vector<std::uint8_t>& flags) {
    const auto size = static_cast<std::uint32_t>(data.size());
    Bytes out(packed_capacity(size));
    const DeflateOutcome outcome = deflate_with_stored_stretches(slot, 9, data.data(), size, {flags.data(), chunk},
                                                                 out.data(), packed_capacity(size));
    EXPECT_EQ(outcome.failure, 0);
    out.resize(outcome.length);
    return out;
}

Bytes inflated_by_zlib(const Bytes& stream, std::size_t size) {
    Bytes out(size + 1);
    uLongf length = static_cast<uLongf>(out.size());
    EXPECT_EQ(uncompress(out.data(), &length, stream.data(), static_cast<uLong>(stream.size())), Z_OK);
    out.resize(length);
    return out;
}

bool holds(const Bytes& stream, const std::uint8_t* bytes, std::size_t length) {
    return std::search(stream.begin(), stream.end(), bytes, bytes + length) != stream.end();
}

// Every layout of noise and text, at the stream's start, middle and end, and
// noise longer than one stored block (80 KiB, ending the stream or not),
// makes one zlib stream that zlib and the program's inflater read back
// whole, in which each stretch of noise lies as it is.
TEST(StoredStretches, EveryLayoutIsOneStreamWithItsNoiseStoredAsItIs) {
    const struct {
        const char* layout;
        std::size_t tail;
    } cases[] = {
        {"ntntnt", 0},
        {"tntntn", 0},
        {"nnnttt", 100},
        {"tttnnn", 0},
        {"tn", 1},
        {"nt", 0},
        {"nnnnnnnnnnnnnnnnnnnnt", 0},
        {"tnnnnnnnnnnnnnnnnnnnn", 0},
        {"tnnnnnnnnnnnnnnnnnnnnt", 3000},
        {"tttttt", 0},
        {"nnnnnn", 0},
    };
    z_stream_s* slot = nullptr;  // one state for every case, as a deflater keeps it
    for (const auto& input : cases) {
        SCOPED_TRACE(input.layout);
        const Bytes data = laid_out(input.layout, input.tail, 7);
        const std::vector<std::uint8_t> flags = flags_of(input.layout);
        const Bytes stream = stretched(slot, data, flags);
        ASSERT_GE(stream.size(), 6u);
        EXPECT_EQ(((stream[0] << 8) | stream[1]) % 31, 0);
        EXPECT_EQ(inflated_by_zlib(stream, data.size()), data);
        Bytes back(data.size());
        EXPECT_FALSE(inflate_buffer(stream.data(), static_cast<std::uint32_t>(stream.size()), back.data(),
                                    static_cast<std::uint32_t>(back.size())));
        EXPECT_EQ(back, data);
        for (std::size_t at = 0; at < flags.size() - 1; ++at) {
            if (flags[at] != 0) {
                EXPECT_TRUE(holds(stream, data.data() + at * chunk, 1000)) << "chunk " << at;
            }
        }
    }
    free_stretches_stream(slot);
}

// Too little room is a failure, never a stream cut short.
TEST(StoredStretches, TooLittleRoomIsAFailure) {
    const Bytes data = laid_out("tntntn", 0, 3);
    const std::vector<std::uint8_t> flags = flags_of("tntntn");
    z_stream_s* slot = nullptr;
    const std::size_t whole = stretched(slot, data, flags).size();
    for (const std::size_t room : {std::size_t{1}, whole / 2, whole - 1}) {
        Bytes out(room);
        const DeflateOutcome outcome =
            deflate_with_stored_stretches(slot, 9, data.data(), static_cast<std::uint32_t>(data.size()),
                                          {flags.data(), chunk}, out.data(), static_cast<std::uint32_t>(room));
        EXPECT_NE(outcome.failure, 0) << room;
    }
    EXPECT_EQ(stretched(slot, data, flags).size(), whole);
    free_stretches_stream(slot);
}

std::size_t libdeflate_size(int level, const Bytes& data) {
    libdeflate_compressor* compressor = libdeflate_alloc_compressor(level);
    Bytes out(packed_capacity(static_cast<std::uint32_t>(data.size())));
    const std::size_t length = libdeflate_zlib_compress(compressor, data.data(), data.size(), out.data(), out.size());
    libdeflate_free_compressor(compressor);
    return length;
}

// At levels 8 and 9, text with stretches of noise among it packs smaller
// than the near-optimal matching makes it whole, and no larger than zlib at
// 9; noise that repeats a stretch before it within the window is packed, not
// stored; and text with little noise, or with its noise in one long
// stretch at its end, is left to the matching.
TEST(StoredStretches, LevelsEightAndNineStoreStretchesOfNoiseAmongText) {
    const Bytes half = laid_out("tntnnttnntnttntnttnnntntnttnnt", 500, 11);
    Bytes repeated = laid_out("tntntntntntntntn", 0, 12);
    for (std::size_t at = 3 * chunk; at < repeated.size(); at += 2 * chunk)
        std::copy(repeated.begin() + chunk, repeated.begin() + 2 * chunk, repeated.begin() + static_cast<long>(at));
    const Bytes sparse = laid_out("ttttttnttttttttttttttn", 0, 13), at_the_end = laid_out("tttnnnnn", 0, 14);
    for (int level = 8; level <= 9; ++level) {
        SCOPED_TRACE(testing::Message() << "level " << level);
        const Bytes stream = deflated(half, level);
        EXPECT_LT(stream.size() * 100, libdeflate_size(10, half) * 99);
        uLongf room = compressBound(static_cast<uLong>(half.size()));
        Bytes zlibs(room);
        ASSERT_EQ(compress2(zlibs.data(), &room, half.data(), static_cast<uLong>(half.size()), 9), Z_OK);
        EXPECT_LE(stream.size(), room);
        EXPECT_EQ(inflated_by_zlib(stream, half.size()), half);

        const Bytes copies = deflated(repeated, level);
        EXPECT_LT(copies.size(), repeated.size() / 2) << "the copies of one stretch of noise are packed";
        EXPECT_EQ(inflated_by_zlib(copies, repeated.size()), repeated);

        EXPECT_EQ(deflated(sparse, level).size(), libdeflate_size(10, sparse));
        EXPECT_EQ(deflated(at_the_end, level).size(), libdeflate_size(10, at_the_end));
    }
    EXPECT_EQ(deflated(half, 8), Bytes(deflated(half, 9)));
}

// A chunk of noise that copies noise lying in a packable chunk before it,
// among text whose own anchors are many, is packed, not stored: the copy
// packs smaller than fresh noise in its place.
TEST(StoredStretches, NoiseThatCopiesAPackableChunkIsPacked) {
    const std::string layout = "tntttntnttntnt";
    Bytes fresh = laid_out(layout, 0, 21);
    const Bytes noise = random_bytes(chunk / 2, 22);
    std::copy(noise.begin(), noise.end(), fresh.begin() + chunk / 2);  // chunk 0: text, then noise
    Bytes copied = fresh;
    std::copy(noise.begin(), noise.end(), copied.begin() + 5 * chunk);  // chunk 5 begins with that noise
    for (int level = 8; level <= 9; ++level) {
        SCOPED_TRACE(testing::Message() << "level " << level);
        EXPECT_LT(deflated(copied, level).size() + chunk / 4, deflated(fresh, level).size());
        EXPECT_EQ(inflated_by_zlib(deflated(copied, level), copied.size()), copied);
    }
}

}  // namespace
