// The whole pages of `page` bytes within a range of memory, for the layers'
// calls that give pages back.
#pragma once

#include <cstddef>
#include <cstdint>

namespace platform::shared {

struct PageRange {
    void* begin = nullptr;
    std::size_t bytes = 0;  // 0 when no whole page lies within
};

inline PageRange whole_pages_within(void* start, std::size_t bytes, std::size_t page) {
    const auto first = reinterpret_cast<std::uintptr_t>(start);
    const std::uintptr_t begin = (first + page - 1) / page * page;
    const std::uintptr_t end = (first + bytes) / page * page;
    if (end <= begin) return {};
    return {reinterpret_cast<void*>(begin), static_cast<std::size_t>(end - begin)};
}

}  // namespace platform::shared
