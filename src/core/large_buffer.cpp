#include "core/large_buffer.h"

#include <cstdlib>

#include "platform/platform.h"

namespace {

// From this size on a buffer is taken by pages.
constexpr std::uint32_t smallest_paged = 64 * 1024;

}  // namespace

bool LargeBuffer::hold(std::uint32_t room) {
    if (bytes_ != nullptr && room_ >= room) return true;
    reset();
    if (room >= smallest_paged) {
        bytes_ = static_cast<std::uint8_t*>(platform::allocate_pages(room));
        paged_ = bytes_ != nullptr ? room : 0;
    } else {
        bytes_ = static_cast<std::uint8_t*>(std::malloc(room > 0 ? room : 1));
    }
    room_ = bytes_ != nullptr ? room : 0;
    return bytes_ != nullptr;
}

void LargeBuffer::cut(std::uint32_t length) {
    if (bytes_ == nullptr || length >= room_) return;
    if (paged_ > 0) {
        paged_ = platform::trim_pages(bytes_, paged_, length > 0 ? length : 1);
        room_ = length;
        return;
    }
    // Cutting a buffer of the heap short keeps its bytes; where it cannot be
    // done the buffer stays whole.
    auto* cut = static_cast<std::uint8_t*>(std::realloc(bytes_, length > 0 ? length : 1));
    if (cut == nullptr) return;
    bytes_ = cut;
    room_ = length;
}

void LargeBuffer::reset() {
    if (paged_ > 0)
        platform::free_pages(bytes_, paged_);
    else
        std::free(bytes_);
    bytes_ = nullptr;
    paged_ = 0;
    room_ = 0;
}
