// A buffer kept from one use to the next. Large sizes are taken from the
// system by whole pages and given back to it when the buffer is let go or
// cut short, so that buffers of changing sizes taken by several threads leave
// no holes in the heap that stay resident; small sizes come from the heap.
#pragma once

#include <cstddef>
#include <cstdint>

class LargeBuffer {
public:
    LargeBuffer() = default;
    ~LargeBuffer() { reset(); }
    LargeBuffer(const LargeBuffer&) = delete;
    LargeBuffer& operator=(const LargeBuffer&) = delete;

    // Makes the buffer hold at least `room` bytes: kept when it does,
    // otherwise let go before a larger one is taken. False when memory runs
    // out (the buffer then holds nothing).
    bool hold(std::uint32_t room);
    // Keeps the first `length` bytes and gives back what it can of the rest.
    void cut(std::uint32_t length);
    void reset();

    std::uint8_t* get() const { return bytes_; }
    std::uint32_t room() const { return room_; }

private:
    std::uint8_t* bytes_ = nullptr;
    std::size_t paged_ = 0;  // the bytes it holds of the system; 0 for a buffer of the heap
    std::uint32_t room_ = 0;
};
