#include <gtest/gtest.h>
#include <zlib.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "core/program_state.h"
#include "pak/codec.h"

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

class Codec : public ::testing::Test {
protected:
    std::filesystem::path scratch = std::filesystem::temp_directory_path() /
                                    ("ondrell-codec-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) +
                                     "-" + ::testing::UnitTest::GetInstance()->current_test_info()->name());

    void SetUp() override { std::filesystem::create_directories(scratch); }
    void TearDown() override {
        state.data_buffer.reset();
        state.packed_buffer.reset();
        std::filesystem::remove_all(scratch);
    }

    // The internal (backslash) form of a scratch file's path.
    std::string internal_path(const std::string& name) {
        std::string path = (scratch / name).string();
        for (char& c : path)
            if (c == '/') c = '\\';
        return path;
    }

    // Packs `data` from a file at `level`; returns the block's stored bytes.
    Bytes pack(const Bytes& data, int level) {
        {
            std::ofstream out(scratch / "source", std::ios::binary);
            out.write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(data.size()));
        }
        platform::File* source = platform::file_open(internal_path("source").c_str(), platform::FileMode::Read);
        EXPECT_NE(source, nullptr);
        state.options.level = level;
        const std::uint32_t read = pack_block(source, static_cast<std::uint32_t>(data.size()));
        EXPECT_EQ(read, data.size());
        if (state.block_flag == block_stored) return Bytes(state.data_buffer.get(), state.data_buffer.get() + read);
        return Bytes(state.packed_buffer.get(), state.packed_buffer.get() + state.packed_len);
    }

    // Unpacks a stream for an entry of `size` bytes; returns data_error.
    int unpack(const Bytes& stream, std::int32_t size, Bytes* out = nullptr) {
        state.data_buffer.reset(new std::uint8_t[static_cast<std::size_t>(size) + 1024]);
        state.packed_buffer.reset(new std::uint8_t[stream.size() + 1]);
        std::memcpy(state.packed_buffer.get(), stream.data(), stream.size());
        state.packed_len = static_cast<std::uint32_t>(stream.size());
        unpack_block(size);
        EXPECT_FALSE(state.packed_buffer);
        if (out != nullptr) out->assign(state.data_buffer.get(), state.data_buffer.get() + size);
        return state.data_error;
    }
};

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

TEST_F(Codec, RoundTripAtEveryKindOfLevel) {
    for (const Bytes& data : {Bytes{}, text_like(100000), random_bytes(70000)}) {
        for (int level : {0, 1, 9}) {
            SCOPED_TRACE(testing::Message() << "size " << data.size() << " level " << level);
            const Bytes stored = pack(data, level);
            if (level == 0) {
                EXPECT_EQ(state.block_flag, block_stored);
                EXPECT_EQ(stored, data);
                continue;
            }
            EXPECT_EQ(state.block_flag, block_deflated);
            EXPECT_LE(stored.size(), packed_capacity(static_cast<std::uint32_t>(data.size())));
            if (data.empty()) {
                EXPECT_EQ(stored.size(), 8u);  // the library's stream for no data
            }
            Bytes back;
            EXPECT_EQ(unpack(stored, static_cast<std::int32_t>(data.size()), &back), Z_OK);
            EXPECT_EQ(back, data);
        }
    }
}

TEST_F(Codec, IncompressibleDataStaysDeflatedAndGrows) {
    const Bytes data = random_bytes(50000);
    const Bytes stream = pack(data, 9);
    EXPECT_EQ(state.block_flag, block_deflated);
    EXPECT_GT(stream.size(), data.size());
}

TEST_F(Codec, ShorterFileIsPackedAsRead) {
    const Bytes data = text_like(1000);
    {
        std::ofstream out(scratch / "short", std::ios::binary);
        out.write(reinterpret_cast<const char*>(data.data()), 600);
    }
    platform::File* source = platform::file_open(internal_path("short").c_str(), platform::FileMode::Read);
    ASSERT_NE(source, nullptr);
    state.options.level = 6;
    EXPECT_EQ(pack_block(source, 1000), 600u);
    Bytes stream(state.packed_buffer.get(), state.packed_buffer.get() + state.packed_len);
    Bytes back;
    EXPECT_EQ(unpack(stream, 600, &back), Z_OK);
    EXPECT_EQ(back, Bytes(data.begin(), data.begin() + 600));
}

TEST_F(Codec, DataErrorRule) {
    const Bytes data = text_like(5000);
    const Bytes stream = deflate_bytes(data);

    Bytes changed_adler = stream;
    changed_adler.back() ^= 0x01;
    EXPECT_EQ(unpack(changed_adler, 5000), Z_DATA_ERROR);

    // The stream must give exactly the entry's size: one byte more or less
    // is bad data.
    EXPECT_EQ(unpack(stream, 5000), Z_OK);
    for (std::int32_t size : {0, 5000 - 1024, 5000 - 1, 5000 + 1, 9000}) {
        SCOPED_TRACE(size);
        EXPECT_NE(unpack(stream, size), Z_OK);
    }
    EXPECT_NE(unpack(deflate_bytes(Bytes{}), 1), Z_OK);
    EXPECT_EQ(unpack(deflate_bytes(Bytes{}), 0), Z_OK);

    const Bytes cut(stream.begin(), stream.begin() + static_cast<std::ptrdiff_t>(stream.size() / 2));
    EXPECT_NE(unpack(cut, 5000), Z_OK);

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
    EXPECT_NE(unpack(preset, 5000), Z_OK);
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
