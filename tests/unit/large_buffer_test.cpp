// Buffers kept from one use to the next, small ones from the heap and large
// ones by pages: cut short they keep their first bytes, and buffers taken
// after a cut never share pages with what the cut gave back.

#include "core/large_buffer.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

namespace {

void fill(LargeBuffer& buffer, std::uint32_t length, std::uint8_t seed) {
    for (std::uint32_t at = 0; at < length; ++at) buffer.get()[at] = static_cast<std::uint8_t>(seed + at * 7);
}

bool holds(const LargeBuffer& buffer, std::uint32_t length, std::uint8_t seed) {
    for (std::uint32_t at = 0; at < length; ++at)
        if (buffer.get()[at] != static_cast<std::uint8_t>(seed + at * 7)) return false;
    return true;
}

TEST(LargeBuffer, KeepsItsRoomAndCutsShortKeepingItsFirstBytes) {
    for (std::uint32_t size : {0u, 1u, 5000u, 256u * 1024, 4u << 20}) {
        SCOPED_TRACE(size);
        LargeBuffer buffer;
        ASSERT_TRUE(buffer.hold(size));
        EXPECT_GE(buffer.room(), size);
        fill(buffer, size, 3);
        std::uint8_t* before = buffer.get();
        ASSERT_TRUE(buffer.hold(size / 2));
        EXPECT_EQ(buffer.get(), before);  // room enough: the same buffer
        buffer.cut(size / 3);
        EXPECT_EQ(buffer.room(), size / 3);
        EXPECT_TRUE(holds(buffer, size / 3, 3));
        ASSERT_TRUE(buffer.hold(size + 1));
        EXPECT_GE(buffer.room(), size + 1);
        fill(buffer, size + 1, 9);
        EXPECT_TRUE(holds(buffer, size + 1, 9));
        buffer.reset();
        EXPECT_EQ(buffer.get(), nullptr);
        EXPECT_EQ(buffer.room(), 0u);
    }
}

// Many large buffers cut and taken again by turns, the way blocks of
// packed pieces are: each keeps its own bytes to the end.
TEST(LargeBuffer, BuffersCutAndTakenByTurnsKeepTheirOwnBytes) {
    std::vector<std::unique_ptr<LargeBuffer>> buffers;
    std::vector<std::uint32_t> lengths;
    for (int round = 0; round < 24; ++round) {
        auto buffer = std::make_unique<LargeBuffer>();
        const std::uint32_t room = (1u << 20) + static_cast<std::uint32_t>(round) * 12345;
        ASSERT_TRUE(buffer->hold(room));
        fill(*buffer, room, static_cast<std::uint8_t>(round));
        const std::uint32_t length = room / (2 + round % 5);
        buffer->cut(length);
        buffers.push_back(std::move(buffer));
        lengths.push_back(length);
        if (round % 3 == 2) {
            buffers.erase(buffers.begin());
            lengths.erase(lengths.begin());
        }
    }
    for (std::size_t index = 0; index < buffers.size(); ++index) {
        const auto round = static_cast<std::uint8_t>(24 - buffers.size() + index);
        SCOPED_TRACE(int{round});
        EXPECT_TRUE(holds(*buffers[index], lengths[index], round));
    }
}

}  // namespace
