// The stream that the program's deflating makes of a whole input at a level,
// for tests that check what it wrote or what was packed.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>

#include "pak/codec.h"
#include "pak/deflate_library.h"
#include "sample_bytes.h"

inline Bytes deflated(const Bytes& data, int level) {
    const auto size = static_cast<std::uint32_t>(data.size());
    Bytes stream(packed_capacity(size));
    const DeflateOutcome outcome = deflate_buffer(data.data(), size, level, stream.data(), packed_capacity(size));
    EXPECT_EQ(outcome.failure, 0);
    stream.resize(outcome.length);
    return stream;
}
