// The output side of a stream inflater: the entry's size, how much of it has
// been written, and where each call of the library writes, so that a stream
// that runs long is told from one that ends right at the size.
#pragma once

#include <algorithm>
#include <cstdint>

#include "pak/inflate_error_texts.h"
#include "pak/stream_inflater.h"

struct SizedOutput {
    std::uint32_t size = 0;
    std::uint32_t produced = 0;
    // Where a byte beyond the size goes.
    std::uint8_t beyond = 0;

    // Where one call of the library writes: at most `room` bytes at `out`,
    // or, once the size is reached, the byte beyond it.
    struct Window {
        std::uint8_t* out;
        std::uint32_t room;
        bool at_size;
    };

    void begin(std::uint32_t entry_size) {
        size = entry_size;
        produced = 0;
    }

    bool size_reached() const { return produced == size; }

    Window window(std::uint8_t* out, std::uint32_t room) {
        const std::uint32_t wanted = size - produced;
        if (wanted == 0) return {&beyond, 1, true};
        return {out, std::min(room, wanted), false};
    }

    // Counts the `written` bytes of a call into `used` as the step's data,
    // or reports the stream as running long when they went beyond the size.
    void count(const Window& used, std::uint32_t written, InflateStep& step) {
        if (used.at_size && written > 0) {
            step.error = DataError{inflate_error_text::runs_long};
        } else if (!used.at_size) {
            step.produced += written;
            produced += written;
        }
    }
};
