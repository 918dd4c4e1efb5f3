/*
 * Tests a step-by-step inflater on streams made by zlib. The streams are fed in chunks cut at
 * every byte, into output rooms as small as one byte. The tests also cover empty streams, damaged,
 * mis-sized and cut-off streams, bytes after the end, and one inflater reused for several streams.
 * inflate_in_chunks runs create, begin, repeated steps and free, and collects the output, the
 * bytes taken in and the error reason. inflate_buffer_reason gives the whole-buffer inflater's
 * reason, so each fault can be compared between the two paths. The size given to inflater_begin
 * must match what the stream holds exactly.
 */
#include "pak/stream_inflater.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "pak/deflate_library.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// The generator is seeded with 3 on every call, so the same n always gives the same bytes. The
// last word is cut short so the result is exactly n bytes long.
Bytes text_like(std::size_t n) {
    static const char* const words[] = {"stone ", "ship ", "fire ", "and ", "the ", "of ", "kara ", "molith\n"};
    std::mt19937 generator(3);
    Bytes out;
    while (out.size() < n) {
        const char* word = words[generator() % 8];
        while (*word != '\0' && out.size() < n) out.push_back(static_cast<std::uint8_t>(*word++));
    }
    return out;
}

// compress2 writes the real compressed length back into room, and the buffer is trimmed to that
// length.
Bytes deflate_bytes(const Bytes& data, int level = 6) {
    uLongf room = compressBound(static_cast<uLong>(data.size()));
    Bytes out(room);
    EXPECT_EQ(compress2(out.data(), &room, data.data(), static_cast<uLong>(data.size()), level), Z_OK);
    out.resize(room);
    return out;
}

struct Outcome {
    std::optional<std::string> error;  // the reason, when there is one
    Bytes data;
    std::size_t consumed = 0;  // stream bytes taken in
};

// Feeds `stream` in chunks that end at `cuts` (and at its end), into output
// rooms of `room` bytes, until the inflater is done or fails.
Outcome inflate_in_chunks(const Bytes& stream, std::uint32_t size, std::vector<std::size_t> cuts, std::uint32_t room) {
    // The stream's end is added as the last cut, so the final chunk always reaches it. The cuts
    // must rise for the skipping below to work.
    cuts.push_back(stream.size());
    StreamInflater* inflater = create_stream_inflater();
    EXPECT_NE(inflater, nullptr);
    EXPECT_TRUE(inflater_begin(inflater, size));
    Outcome outcome;
    Bytes out(room);
    std::size_t at = 0;
    std::size_t cut = 0;
    // The call limit ends the loop if the inflater never reports done or an error.
    for (int calls = 0; calls < 1000000; ++calls) {
        while (cuts[cut] <= at && cut + 1 < cuts.size()) ++cut;
        // end never falls below at, so the chunk length can be zero but can never wrap around.
        const std::size_t end = std::max(cuts[cut], at);
        // The stream is marked final only when this chunk reaches the stream's last byte.
        const InflateStep step = inflater_step(inflater, stream.data() + at, static_cast<std::uint32_t>(end - at),
                                               end == stream.size(), out.data(), room);
        EXPECT_LE(step.produced, room);
        // The output room is reused on every step, so only the bytes this step produced are kept.
        outcome.data.insert(outcome.data.end(), out.begin(), out.begin() + step.produced);
        at += step.consumed;
        if (step.error) outcome.error = step.error->reason;
        if (step.done || step.error) break;
    }
    outcome.consumed = at;
    free_stream_inflater(inflater);
    return outcome;
}

// With no cuts, the whole stream goes in one chunk, into the inflater's own output size.
Outcome inflate_whole(const Bytes& stream, std::uint32_t size) {
    return inflate_in_chunks(stream, size, {}, stream_inflater_output_bytes);
}

std::optional<std::string> inflate_buffer_reason(const Bytes& stream, std::uint32_t size) {
    Bytes out(size);
    const std::optional<DataError> error =
        inflate_buffer(stream.data(), static_cast<std::uint32_t>(stream.size()), out.data(), size);
    if (!error) return std::nullopt;
    return std::string(error->reason);
}

TEST(StreamInflater, EveryChunkBoundaryAndOutputRoom) {
    const Bytes data = text_like(3000);
    const Bytes stream = deflate_bytes(data);
    // Every cut from 0 to the stream's length is tried, including an empty first chunk and an
    // empty last chunk.
    for (std::size_t cut = 0; cut <= stream.size(); ++cut) {
        SCOPED_TRACE(cut);
        const Outcome outcome = inflate_in_chunks(stream, 3000, {cut}, 1000);
        EXPECT_FALSE(outcome.error);
        EXPECT_EQ(outcome.data, data);
    }
    std::vector<std::size_t> every_byte;
    for (std::size_t at = 1; at < stream.size(); ++at) every_byte.push_back(at);
    // Next, every byte comes in its own chunk, with output rooms of 1, 7 and 4096 bytes.
    for (std::uint32_t room : {1u, 7u, 4096u}) {
        SCOPED_TRACE(room);
        const Outcome outcome = inflate_in_chunks(stream, 3000, every_byte, room);
        EXPECT_FALSE(outcome.error);
        EXPECT_EQ(outcome.data, data);
    }
}

TEST(StreamInflater, EmptyStreamAndSizeZero) {
    // An empty stream succeeds only with size 0. A size off by one either way is an error, and so
    // is input with no zlib header at all.
    const Outcome empty = inflate_whole(deflate_bytes({}), 0);
    EXPECT_FALSE(empty.error);
    EXPECT_TRUE(empty.data.empty());
    EXPECT_TRUE(inflate_whole(deflate_bytes({}), 1).error);
    EXPECT_TRUE(inflate_whole(deflate_bytes(Bytes{1}), 0).error);
    EXPECT_TRUE(inflate_whole(Bytes{}, 0).error);
}

// The same faults give the same data errors as inflating whole.
TEST(StreamInflater, FaultsAsInflateBufferReportsThem) {
    const Bytes data = text_like(5000);
    const Bytes stream = deflate_bytes(data);
    Bytes changed_adler = stream;
    // The last byte belongs to the Adler-32 trailer.
    changed_adler[stream.size() - 1] ^= 0x01;
    Bytes changed_data = stream;
    // A byte flipped mid-stream may fail in more than one way, so this case expects only some
    // error (reason "").
    changed_data[stream.size() / 2] ^= 0x55;
    z_stream z{};
    ASSERT_EQ(deflateInit(&z, 6), Z_OK);
    const std::string dictionary = "stone ship";
    // The preset dictionary sets the dictionary flag in the header, which the inflater refuses.
    deflateSetDictionary(&z, reinterpret_cast<const Bytef*>(dictionary.data()), static_cast<uInt>(dictionary.size()));
    Bytes preset(deflateBound(&z, 5000));
    z.next_in = const_cast<Bytef*>(data.data());
    z.avail_in = 5000;
    z.next_out = preset.data();
    z.avail_out = static_cast<uInt>(preset.size());
    ASSERT_EQ(deflate(&z, Z_FINISH), Z_STREAM_END);
    preset.resize(z.total_out);
    deflateEnd(&z);
    // A header naming a window of 64 KiB (its check bits right), which zlib's
    // format does not allow.
    Bytes wide_window = stream;
    // 0x88 is method 8 with window field 8, giving 2^(8+8) = 64 KiB. 0x881C is 34844, which is 31
    // × 1124, so the check bits still pass.
    wide_window[0] = 0x88;
    wide_window[1] = 0x1C;

    struct Case {
        const char* what;
        Bytes stream;
        std::uint32_t size;
        const char* reason;  // nullptr: good data; "": some data error
    };
    const Case cases[] = {
        {"good", stream, 5000, nullptr},
        {"one byte more than the size", stream, 4999, "the stream holds more than the entry's size"},
        {"far more than the size", stream, 10, "the stream holds more than the entry's size"},
        {"one byte less than the size", stream, 5001, "the stream ends before the entry's size"},
        {"Adler-32 changed", changed_adler, 5000, "the stream is damaged"},
        {"data changed", changed_data, 5000, ""},
        {"header not zlib's", Bytes{0x78, 0x9D, 0x03, 0x00}, 0, "the stream is damaged"},
        {"preset dictionary", preset, 5000, "the stream needs a preset dictionary"},
        {"window above 32 KiB", wide_window, 5000, "the stream is damaged"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Outcome outcome = inflate_whole(c.stream, c.size);
        if (c.reason == nullptr) {
            EXPECT_FALSE(outcome.error);
            EXPECT_EQ(outcome.data, data);
        } else if (*c.reason == '\0') {
            EXPECT_TRUE(outcome.error);
        } else {
            EXPECT_EQ(outcome.error, std::optional<std::string>(c.reason));
            // When the size is wrong, the output never goes past the declared size.
            EXPECT_LE(outcome.data.size(), c.size);
        }
        // Both inflaters must give the same reason, except for changed data, where each need only
        // fail.
        if (c.reason == nullptr || *c.reason != '\0')
            EXPECT_EQ(inflate_buffer_reason(c.stream, c.size), outcome.error);
        else
            EXPECT_TRUE(inflate_buffer_reason(c.stream, c.size));
    }
}

TEST(StreamInflater, StreamCutAnywhereIsAnError) {
    const Bytes data = text_like(5000);
    const Bytes stream = deflate_bytes(data);
    // Every prefix shorter than the whole stream is tried, from empty upward, cut once at its
    // middle.
    for (std::size_t length = 0; length < stream.size(); ++length) {
        SCOPED_TRACE(length);
        const Bytes cut(stream.begin(), stream.begin() + static_cast<std::ptrdiff_t>(length));
        const Outcome outcome = inflate_in_chunks(cut, 5000, {length / 2}, 1000);
        EXPECT_TRUE(outcome.error);
        EXPECT_TRUE(inflate_buffer_reason(cut, 5000));
    }
}

// Bytes after the stream's end are ignored, as inflating whole ignores them
// (the inflater may have taken a few of them in with the stream's last bits).
TEST(StreamInflater, BytesAfterTheStreamAreIgnored) {
    const Bytes data = text_like(2000);
    Bytes stream = deflate_bytes(data);
    const std::size_t length = stream.size();
    stream.insert(stream.end(), {0xDE, 0xAD, 0xBE, 0xEF});
    const Outcome outcome = inflate_whole(stream, 2000);
    EXPECT_FALSE(outcome.error);
    EXPECT_EQ(outcome.data, data);
    // The inflater may have taken in some of the trailing bytes, so consumed can exceed the
    // stream's length.
    EXPECT_GE(outcome.consumed, length);
    EXPECT_FALSE(inflate_buffer_reason(stream, 2000));
}

TEST(StreamInflater, KeptFromOneStreamToTheNext) {
    const Bytes data = text_like(4000);
    const Bytes stream = deflate_bytes(data);
    StreamInflater* inflater = create_stream_inflater();
    Bytes out(8000);
    // The wrong sizes come between and after correct ones, to show that a failed stream leaves the
    // inflater usable. With 3999 it produces 3999 bytes and then fails; with 4001 it produces all
    // 4000 and then fails.
    for (std::uint32_t size : {3999u, 4000u, 4001u, 4000u}) {
        SCOPED_TRACE(size);
        ASSERT_TRUE(inflater_begin(inflater, size));
        // The whole stream in one step: it ends (or fails) in that step.
        const InflateStep step = inflater_step(inflater, stream.data(), static_cast<std::uint32_t>(stream.size()), true,
                                               out.data(), static_cast<std::uint32_t>(out.size()));
        EXPECT_EQ(step.done, size == 4000);
        EXPECT_EQ(step.error.has_value(), size != 4000);
        EXPECT_EQ(step.produced, std::min(size, 4000u));
    }
    free_stream_inflater(inflater);
}

}  // namespace
