#include <gtest/gtest.h>
#include <libdeflate.h>
#include <zlib.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "pak/codec.h"
#include "pak/deflate_library.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

TEST(PackedCapacity, IsSizePlusOneFiveHundredthPlus1024) {
    EXPECT_EQ(packed_capacity(0), 1024u);
    EXPECT_EQ(packed_capacity(499), 1523u);
    EXPECT_EQ(packed_capacity(500), 1525u);
    EXPECT_EQ(packed_capacity(65536), 66691u);
    EXPECT_EQ(packed_capacity(1000000), 1003024u);
    EXPECT_EQ(packed_capacity(0xFFFFFFFFu), static_cast<std::uint32_t>(0xFFFFFFFFull + 0xFFFFFFFFull / 500 + 1024));
}

// Deflates the first `length` bytes of `data` at `level` as a whole block
// is deflated.
Bytes pack(const Bytes& data, int level, std::size_t length) {
    const auto size = static_cast<std::uint32_t>(length);
    Bytes stream(packed_capacity(size));
    const DeflateOutcome outcome = deflate_buffer(data.data(), size, level, stream.data(), packed_capacity(size));
    EXPECT_EQ(outcome.failure, 0);
    stream.resize(outcome.length);
    return stream;
}

Bytes pack(const Bytes& data, int level) { return pack(data, level, data.size()); }

// Inflates `stream` into exactly `size` bytes.
std::optional<DataError> unpack(const Bytes& stream, std::uint32_t size, Bytes* out = nullptr) {
    Bytes plain(size);
    const std::optional<DataError> error =
        inflate_buffer(stream.data(), static_cast<std::uint32_t>(stream.size()), plain.data(), size);
    if (out != nullptr) *out = plain;
    return error;
}

Bytes text_like(std::size_t n) {
    Bytes out(n);
    const char* words = "lorem ipsum dolor sit amet consectetur ";
    for (std::size_t i = 0; i < n; ++i) out[i] = static_cast<std::uint8_t>(words[i % 39]);
    return out;
}

Bytes random_bytes(std::size_t n) {
    std::mt19937 generator(42);
    Bytes out(n);
    for (auto& b : out) b = static_cast<std::uint8_t>(generator());
    return out;
}

Bytes deflate_bytes(const Bytes& data, int level = 6) {
    uLongf room = compressBound(static_cast<uLong>(data.size()));
    Bytes out(room);
    EXPECT_EQ(compress2(out.data(), &room, data.data(), static_cast<uLong>(data.size()), level), Z_OK);
    out.resize(room);
    return out;
}

TEST(Codec, RoundTripAtEveryKindOfLevel) {
    for (const Bytes& data : {Bytes{}, text_like(100000), random_bytes(70000)}) {
        for (int level : {1, 9}) {
            SCOPED_TRACE(testing::Message() << "size " << data.size() << " level " << level);
            const Bytes stream = pack(data, level);
            EXPECT_LE(stream.size(), packed_capacity(static_cast<std::uint32_t>(data.size())));
            if (data.empty()) {
                EXPECT_EQ(stream.size(), 8u);  // the library's stream for no data
            }
            Bytes back;
            EXPECT_FALSE(unpack(stream, static_cast<std::uint32_t>(data.size()), &back));
            EXPECT_EQ(back, data);
        }
    }
}

TEST(Codec, IncompressibleDataGrows) {
    const Bytes data = random_bytes(50000);
    EXPECT_GT(pack(data, 9).size(), data.size());
}

TEST(Codec, PacksOnlyTheBytesThatWereRead) {
    const Bytes data = text_like(1000);
    Bytes back;
    EXPECT_FALSE(unpack(pack(data, 6, 600), 600, &back));
    EXPECT_EQ(back, Bytes(data.begin(), data.begin() + 600));
}

TEST(Codec, StreamMustInflateToExactlyTheSize) {
    const Bytes data = text_like(5000);
    const Bytes stream = deflate_bytes(data);
    EXPECT_FALSE(unpack(stream, 5000));
    const std::optional<DataError> longer = unpack(stream, 4999);
    ASSERT_TRUE(longer);
    EXPECT_STREQ(longer->reason, "the stream holds more than the entry's size");
    const std::optional<DataError> shorter = unpack(stream, 5001);
    ASSERT_TRUE(shorter);
    EXPECT_STREQ(shorter->reason, "the stream ends before the entry's size");
    for (std::uint32_t size : {0u, 5000u - 1024, 9000u}) {
        SCOPED_TRACE(size);
        EXPECT_TRUE(unpack(stream, size));
    }
    EXPECT_FALSE(unpack(deflate_bytes(Bytes{}), 0));
    EXPECT_TRUE(unpack(deflate_bytes(Bytes{}), 1));
    EXPECT_TRUE(unpack(deflate_bytes(Bytes{1}), 0));
}

TEST(Codec, DamagedStreamsAreDataErrors) {
    const Bytes data = text_like(5000);
    const Bytes stream = deflate_bytes(data);

    Bytes changed_adler = stream;
    changed_adler.back() ^= 0x01;
    const std::optional<DataError> checksum = unpack(changed_adler, 5000);
    ASSERT_TRUE(checksum);
    EXPECT_NE(std::string(checksum->reason), "");  // the library's own words

    const Bytes cut(stream.begin(), stream.begin() + static_cast<std::ptrdiff_t>(stream.size() / 2));
    EXPECT_TRUE(unpack(cut, 5000));
    EXPECT_TRUE(unpack(Bytes{}, 5000));
    EXPECT_TRUE(unpack(Bytes{0x78, 0x9C, 0xFF, 0xFF}, 5000));

    z_stream z{};
    ASSERT_EQ(deflateInit(&z, 6), Z_OK);
    const std::string dictionary = "lorem ipsum";
    deflateSetDictionary(&z, reinterpret_cast<const Bytef*>(dictionary.data()), static_cast<uInt>(dictionary.size()));
    Bytes preset(deflateBound(&z, 5000));
    z.next_in = const_cast<Bytef*>(data.data());
    z.avail_in = 5000;
    z.next_out = preset.data();
    z.avail_out = static_cast<uInt>(preset.size());
    ASSERT_EQ(deflate(&z, Z_FINISH), Z_STREAM_END);
    preset.resize(z.total_out);
    deflateEnd(&z);
    EXPECT_TRUE(unpack(preset, 5000));
}

// Prose of `n` bytes: lines of words of a few syllables, the words drawn
// with the falling frequencies of ordinary text.
Bytes prose(std::size_t n, unsigned seed) {
    static const char* const syllables[] = {"ka", "ra", "mo",   "ne",    "li",   "tor",  "and", "the",
                                            "of", "in", "ship", "stone", "fire", "ing",  "ed",  "s",
                                            "qu", "ex", "al",   "um",    "vor",  "dash", "el",  "ith"};
    std::mt19937 generator(seed);
    std::vector<std::string> words(2000);
    std::vector<double> weights;
    for (std::string& word : words) {
        for (unsigned count = 1 + generator() % 4; count > 0; --count) word += syllables[generator() % 24];
        weights.push_back(1.0 / double(weights.size() + 1));
    }
    std::discrete_distribution<std::size_t> pick(weights.begin(), weights.end());
    Bytes out;
    while (out.size() < n) {
        for (unsigned count = 4 + generator() % 13; count > 0; --count) {
            const std::string& word = words[pick(generator)];
            out.insert(out.end(), word.begin(), word.end());
            out.push_back(count > 1 ? ' ' : '\n');
        }
    }
    out.resize(n);
    return out;
}

Bytes deflated_by(Deflater* deflater, const Bytes& data) {
    const auto size = static_cast<std::uint32_t>(data.size());
    Bytes out(packed_capacity(size));
    const DeflateOutcome outcome = deflate_buffer(deflater, data.data(), size, out.data(), packed_capacity(size));
    EXPECT_EQ(outcome.failure, 0);
    out.resize(outcome.length);
    return out;
}

// Inputs of up to 512 bytes get zlib's own stream (libdeflate stores inputs
// of a few dozen bytes as they are, and writes more on a few hundred). A
// kept Deflater gives what a fresh one gives, input after input, whichever
// library packed the input before.
TEST(DeflateLibrary, ShortInputsGetZlibsStreamAndAKeptDeflaterAgrees) {
    const Bytes text = prose(70000, 1), noise = random_bytes(70000);
    for (int level = 1; level <= 9; ++level) {
        Deflater* deflater = create_deflater(level);
        ASSERT_NE(deflater, nullptr);
        for (const Bytes* source : {&text, &noise}) {
            for (std::uint32_t size : {0u, 1u, 2u, 40u, 64u, 65u, 500u, 512u, 513u, 4096u, 4097u, 70000u, 0u, 64u}) {
                SCOPED_TRACE(testing::Message() << "level " << level << " size " << size);
                const Bytes data(source->begin(), source->begin() + size);
                Bytes fresh(packed_capacity(size));
                const DeflateOutcome once =
                    deflate_buffer(data.data(), size, level, fresh.data(), packed_capacity(size));
                ASSERT_EQ(once.failure, 0);
                fresh.resize(once.length);
                EXPECT_EQ(deflated_by(deflater, data), fresh);
                if (size <= 512) {
                    EXPECT_EQ(fresh, deflate_bytes(data, level));
                }
                Bytes back;
                EXPECT_FALSE(unpack(fresh, size, &back));
                EXPECT_EQ(back, data);
            }
        }
        free_deflater(deflater);
    }
    const Bytes forty_a(40, 'a');
    Bytes out(packed_capacity(40));
    EXPECT_EQ(deflate_buffer(forty_a.data(), 40, 1, out.data(), packed_capacity(40)).length, 12u);
}

// Small files as an archive of many holds them, a third each prose,
// random bytes, and the two in blocks: at every level the streams together
// are no more than 0.1 % longer than zlib's at that level (libdeflate alone
// writes up to 4 % more on such text), and no level packs them longer than
// the level below it.
TEST(DeflateLibrary, SmallFilesPackAboutAsSmallAsZlibAndTheLevelsStayOrdered) {
    std::vector<Bytes> files;
    for (unsigned i = 0; i < 180; ++i) {
        const std::size_t size = i * 97 % 4200;
        const Bytes text = prose(size, i), noise = random_bytes(size);
        Bytes data = text;
        if (i % 3 == 1) data = noise;
        if (i % 3 == 2)
            for (std::size_t at = 0; at < size; ++at) data[at] = (at / 256) % 2 == 0 ? noise[at] : text[at];
        files.push_back(data);
    }
    std::size_t previous = SIZE_MAX;
    for (int level = 1; level <= 9; ++level) {
        SCOPED_TRACE(testing::Message() << "level " << level);
        Deflater* deflater = create_deflater(level);
        ASSERT_NE(deflater, nullptr);
        std::size_t ours = 0, zlibs = 0;
        for (const Bytes& data : files) {
            ours += deflated_by(deflater, data).size();
            zlibs += deflate_bytes(data, level).size();
        }
        free_deflater(deflater);
        EXPECT_LE(ours * 1000, zlibs * 1001) << ours << " bytes against zlib's " << zlibs;
        EXPECT_LE(ours, previous);
        previous = ours;
    }
}

// Sampled sound: 16-bit stereo samples of a few decaying notes with a little
// noise, where zlib's fast levels find short matches that libdeflate's
// middle levels pass over.
Bytes sampled_sound(std::size_t frames, unsigned seed) {
    std::mt19937 generator(seed);
    std::uniform_real_distribution<double> noise(-0.02, 0.02);
    const double notes[] = {110.0, 165.0, 220.0, 330.0};
    Bytes out;
    for (std::size_t i = 0; i < frames; ++i) {
        const double t = double(i) / 22050.0;
        double value = 0;
        for (double note : notes) value += std::sin(6.283185307179586 * note * t) / 4;
        value = value * std::exp(-3.0 * (t - std::floor(t))) + noise(generator);
        const auto left = static_cast<std::int16_t>(value * 20000), right = static_cast<std::int16_t>(left / 2);
        for (std::int16_t sample : {left, right}) {
            out.push_back(static_cast<std::uint8_t>(sample & 0xFF));
            out.push_back(static_cast<std::uint8_t>((sample >> 8) & 0xFF));
        }
    }
    return out;
}

// Records as a game's tables hold them: an id, a name in a fixed field,
// flags and a few small numbers.
Bytes game_records(std::size_t count, unsigned seed) {
    static const char* const names[] = {"old sword", "iron shield", "potion", "rusty key", "elven bow", "torch"};
    std::mt19937 generator(seed);
    Bytes out;
    for (std::size_t record = 0; record < count; ++record) {
        Bytes entry(48, 0);
        const std::uint32_t id = 1000 + static_cast<std::uint32_t>(record);
        std::memcpy(entry.data(), &id, 4);
        const char* name = names[generator() % 6];
        std::memcpy(entry.data() + 4, name, std::strlen(name));
        entry[36] = static_cast<std::uint8_t>(generator() % 4 == 0 ? 17 : 1);
        entry[38] = static_cast<std::uint8_t>(generator() % 100);
        entry[40] = static_cast<std::uint8_t>(generator() % 50);
        out.insert(out.end(), entry.begin(), entry.end());
    }
    return out;
}

// Larger inputs of several kinds, each packed whole: at every level the
// streams together are within 0.1 % of zlib's at that level, and no level
// packs them longer than the level below it. Sampled sound, where zlib's
// fast levels beat its own slower ones and libdeflate's up to 9, packs at
// every level from 2 up no longer than zlib's fast matching would.
TEST(DeflateLibrary, MixedInputsPackAboutAsSmallAsZlibAndTheLevelsStayOrdered) {
    const Bytes noise = random_bytes(60000), text = prose(60000, 9);
    Bytes half;
    for (std::size_t at = 0; at < 60000; ++at) half.push_back((at / 4096) % 2 == 0 ? noise[at] : text[at]);
    const std::vector<Bytes> inputs = {prose(150000, 8),       prose(9000, 10), sampled_sound(40000, 11),
                                       game_records(2000, 12), noise,           half};
    const Bytes& sound = inputs[2];
    std::size_t previous = SIZE_MAX;
    for (int level = 1; level <= 9; ++level) {
        SCOPED_TRACE(testing::Message() << "level " << level);
        Deflater* deflater = create_deflater(level);
        ASSERT_NE(deflater, nullptr);
        std::size_t ours = 0, zlibs = 0;
        for (const Bytes& data : inputs) {
            const std::size_t mine = deflated_by(deflater, data).size(), theirs = deflate_bytes(data, level).size();
            if (&data == &sound && level >= 2) {
                EXPECT_LE(mine, deflate_bytes(data, std::min(level, 3)).size()) << "sampled sound";
            }
            ours += mine;
            zlibs += theirs;
        }
        free_deflater(deflater);
        EXPECT_LE(ours * 1000, zlibs * 1001) << ours << " bytes against zlib's " << zlibs;
        EXPECT_LE(ours, previous);
        previous = ours;
    }
}

// Level 1 packs a large input with libdeflate's fastest matching where its
// sample shows that matching no larger than zlib at level 1 (prose), and
// leaves noise to the road every level takes with it (below); the header
// names level 1 either way.
TEST(DeflateLibrary, LevelOneTakesTheFastestMatchingWhereItsSampleAllows) {
    const auto libdeflate_stream = [](const Bytes& data, int level) {
        libdeflate_compressor* compressor = libdeflate_alloc_compressor(level);
        Bytes out(packed_capacity(static_cast<std::uint32_t>(data.size())));
        out.resize(libdeflate_zlib_compress(compressor, data.data(), data.size(), out.data(), out.size()));
        libdeflate_free_compressor(compressor);
        if (out.size() >= 2) out[1] = deflate_bytes(data, 1)[1];
        return out;
    };
    const struct {
        const char* kind;
        Bytes data;
        int libdeflate_level;
    } cases[] = {{"prose", prose(200000, 13), 1}};
    Deflater* deflater = create_deflater(1);
    ASSERT_NE(deflater, nullptr);
    for (const auto& input : cases) {
        SCOPED_TRACE(input.kind);
        const Bytes stream = deflated_by(deflater, input.data);
        EXPECT_EQ(stream, libdeflate_stream(input.data, input.libdeflate_level));
        EXPECT_LE(stream.size(), deflate_bytes(input.data, 1).size());
    }
    free_deflater(deflater);
}

// Noise that no stretch of packs is stored as it is, in blocks of up to
// 65535 bytes, at every level and in no more than zlib takes; noise with a
// stretch of text in it is packed instead, smaller than stored.
TEST(DeflateLibrary, NoiseIsStoredUnlessAStretchOfItPacks) {
    const Bytes noise = random_bytes(200000);
    Bytes with_text = noise;
    const Bytes text = prose(3000, 14);
    std::copy(text.begin(), text.end(), with_text.begin() + 100000);
    const std::size_t stored = 2 + 5 * ((noise.size() + 65534) / 65535) + noise.size() + 4;
    for (int level = 1; level <= 9; ++level) {
        SCOPED_TRACE(testing::Message() << "level " << level);
        const Bytes plain = pack(noise, level), packed = pack(with_text, level);
        EXPECT_EQ(plain.size(), stored);
        EXPECT_EQ(plain[2], 0x00);  // a stored block that is not the last
        EXPECT_EQ(Bytes(plain.begin() + 7, plain.begin() + 7 + 65535), Bytes(noise.begin(), noise.begin() + 65535));
        EXPECT_LE(plain.size(), deflate_bytes(noise, level).size());
        EXPECT_LT(packed.size(), stored - 1000);
        Bytes back;
        EXPECT_FALSE(unpack(packed, static_cast<std::uint32_t>(with_text.size()), &back));
        EXPECT_EQ(back, with_text);
        EXPECT_FALSE(unpack(plain, static_cast<std::uint32_t>(noise.size()), &back));
        EXPECT_EQ(back, noise);
    }
}

// Random bytes that repeat themselves further apart than the sample's
// slices see are packed, not stored: a block of noise copied over and over
// with a byte changed in each copy, and compressed files joined, each behind
// the same header but for a counter and its name's number. At every level
// the stream is shorter than stored and no longer than zlib's.
Bytes changed_copies(std::size_t block_size, std::size_t size, unsigned seed) {
    std::mt19937 generator(seed);
    Bytes block(block_size), out;
    for (auto& byte : block) byte = static_cast<std::uint8_t>(generator());
    while (out.size() < size) {
        block[generator() % block_size] = static_cast<std::uint8_t>(generator());
        out.insert(out.end(), block.begin(), block.end());
    }
    out.resize(size);
    return out;
}

Bytes joined_members(std::size_t size, unsigned seed) {
    std::mt19937 generator(seed);
    Bytes out;
    for (unsigned member = 0; out.size() < size; ++member) {
        const Bytes header = {0x1F, 0x8B, 8, 8, static_cast<std::uint8_t>(member), 0x65, 0x4F, 0x67, 0, 3};
        out.insert(out.end(), header.begin(), header.end());
        const std::string name = "src/part_" + std::to_string(1000 + member) + ".c";
        out.insert(out.end(), name.begin(), name.end() + 1);  // with its ending zero
        for (std::size_t n = 4000 + generator() % 4000; n > 0; --n)
            out.push_back(static_cast<std::uint8_t>(generator()));
    }
    out.resize(size);
    return out;
}

TEST(DeflateLibrary, NoiseThatRepeatsItselfIsPackedNotStored) {
    // 11765 bytes apart, the copies fall into no two of the sample's slices
    // alike.
    const Bytes inputs[] = {changed_copies(11765, 200000, 3), joined_members(200000, 4)};
    for (const Bytes& data : inputs) {
        const std::size_t stored = 2 + 5 * ((data.size() + 65534) / 65535) + data.size() + 4;
        for (int level = 1; level <= 9; ++level) {
            SCOPED_TRACE(testing::Message() << "level " << level << (&data == &inputs[0] ? " copies" : " joined"));
            const Bytes stream = pack(data, level);
            EXPECT_LT(stream.size(), stored);
            EXPECT_LE(stream.size(), deflate_bytes(data, level).size());
            Bytes back;
            EXPECT_FALSE(unpack(stream, static_cast<std::uint32_t>(data.size()), &back));
            EXPECT_EQ(back, data);
        }
    }
}

// Random walks of 32-bit integers by steps of up to 300, which zlib's fast
// matching packs about 2 % smaller than libdeflate's: level 1 packs each no
// larger than zlib at 1.
Bytes integer_walk(std::size_t count, int step, unsigned seed) {
    std::mt19937 generator(seed);
    Bytes out;
    std::int32_t value = 0;
    for (std::size_t i = 0; i < count; ++i) {
        value += static_cast<std::int32_t>(generator() % (2 * step + 1)) - step;
        std::uint8_t bytes[4];
        std::memcpy(bytes, &value, 4);
        out.insert(out.end(), bytes, bytes + 4);
    }
    return out;
}

TEST(DeflateLibrary, LevelOnePacksIntegerWalksNoLargerThanZlib) {
    for (unsigned seed = 1; seed <= 4; ++seed) {
        SCOPED_TRACE(testing::Message() << "seed " << seed);
        const Bytes data = integer_walk(75000, 300, seed);
        EXPECT_LE(pack(data, 1).size(), deflate_bytes(data, 1).size());
    }
}

// Text that repeats a handful of words in random order, `per_line` a line.
Bytes few_words(std::size_t n, int vocabulary, int per_line, unsigned seed) {
    static const char* const words[] = {"stone", "fire", "ka", "ravor", "the", "lith", "qua", "dashel", "mo"};
    std::mt19937 generator(seed);
    std::string text;
    for (int word = 0; text.size() < n; ++word) {
        text += words[generator() % static_cast<unsigned>(vocabulary)];
        text += (word + 1) % per_line == 0 ? '\n' : ' ';
    }
    return Bytes(text.begin(), text.begin() + static_cast<std::ptrdiff_t>(n));
}

// Two words over and over: there libdeflate's level 7 falls 1.5 to 6 % behind
// zlib's level 6, and its level 6 and 9 stay ahead of zlib's 5 and 7.
TEST(DeflateLibrary, LevelsFiveToSevenPackRepetitiveTextNoLargerThanZlib) {
    for (const auto& [vocabulary, per_line] : {std::pair{2, 3}, {2, 5}, {2, 9}, {2, 17}}) {
        SCOPED_TRACE(testing::Message() << vocabulary << " words, " << per_line << " a line");
        const Bytes data = few_words(400000, vocabulary, per_line, static_cast<unsigned>(vocabulary));
        for (int level : {5, 6, 7}) EXPECT_LE(pack(data, level).size(), deflate_bytes(data, level).size()) << level;
    }
}

// A stream that does not fit is a failure, never a cut stream reported as
// packed, and the deflater packs the next input as a fresh one would.
TEST(DeflateLibrary, TooLittleRoomIsAFailureAndTheDeflaterRecovers) {
    const Bytes short_text = prose(2000, 3), long_text = prose(20000, 4), noise = random_bytes(20000);
    Deflater* deflater = create_deflater(6);
    ASSERT_NE(deflater, nullptr);
    for (const Bytes* data : {&short_text, &long_text, &noise}) {
        SCOPED_TRACE(testing::Message() << "size " << data->size());
        const auto size = static_cast<std::uint32_t>(data->size());
        Bytes out(size / 4);
        const DeflateOutcome cramped = deflate_buffer(deflater, data->data(), size, out.data(), size / 4);
        EXPECT_NE(cramped.failure, 0);
        EXPECT_EQ(cramped.length, 0u);
        Bytes back;
        EXPECT_FALSE(unpack(deflated_by(deflater, *data), size, &back));
        EXPECT_EQ(back, *data);
    }
    free_deflater(deflater);
}

// The header names the level as zlib's does, whichever library packed the
// input: short text, long text, noise and nothing at all.
TEST(DeflateLibrary, TheHeaderNamesTheLevelAsZlibDoes) {
    const std::uint8_t second_byte[] = {0, 0x01, 0x5E, 0x5E, 0x5E, 0x5E, 0x9C, 0xDA, 0xDA, 0xDA};
    const Bytes inputs[] = {Bytes{}, prose(40, 5), prose(3000, 6), prose(300000, 7), random_bytes(100000)};
    for (int level = 1; level <= 9; ++level) {
        Deflater* deflater = create_deflater(level);
        ASSERT_NE(deflater, nullptr);
        for (const Bytes& data : inputs) {
            SCOPED_TRACE(testing::Message() << "level " << level << " size " << data.size());
            const Bytes stream = deflated_by(deflater, data);
            ASSERT_GE(stream.size(), 2u);
            EXPECT_EQ(stream[0], 0x78);
            EXPECT_EQ(stream[1], second_byte[level]);
            EXPECT_EQ(stream[1], deflate_bytes(data, level)[1]);
            Bytes back;
            EXPECT_FALSE(unpack(stream, static_cast<std::uint32_t>(data.size()), &back));
            EXPECT_EQ(back, data);
        }
        free_deflater(deflater);
    }
}

TEST(DeflateLibrary, NoDeflaterForALevelOutsideOneToNine) {
    for (int level : {-1, 0, 10, 12}) EXPECT_EQ(create_deflater(level), nullptr) << level;
}

TEST(MayInflateTo, DeflateGivesAtMost1032BytesForEachByteOfStream) {
    EXPECT_TRUE(may_inflate_to(8, 8 * 1032));
    EXPECT_FALSE(may_inflate_to(8, 8 * 1032 + 1));
    EXPECT_TRUE(may_inflate_to(0x7FFFFFFF, 0x7FFFFFFF));
    EXPECT_FALSE(may_inflate_to(0, 1));
    EXPECT_FALSE(may_inflate_to(100, -1));
    // The densest stream there is stays within the ratio.
    const Bytes zeros(10'000'000, 0);
    const Bytes stream = deflate_bytes(zeros, 9);
    EXPECT_TRUE(may_inflate_to(static_cast<std::uint32_t>(stream.size()), static_cast<std::int32_t>(zeros.size())));
}

}  // namespace
