/*
 * Carves texts one after another into a page-allocated arena: free_room finds the spot past the
 * newest text's terminator, the caller writes there, and keep makes it the newest.
 */
#include "core/string_pool.h"

#include <cstring>

#include "platform/platform.h"

void PoolPages::operator()(char* bytes) const { platform::free_pages(bytes, string_pool_bytes); }

bool StringPool::allocate() {
    bytes.reset(static_cast<char*>(platform::allocate_pages(string_pool_bytes)));
    if (!bytes) return false;
    bytes[0] = '\0';
    cursor = 0;
    return true;
}

char* StringPool::free_room(std::size_t length) {
    // In a fresh pool the '\0' at offset 0 puts the first text at offset 1.
    const std::size_t start = cursor + std::strlen(bytes.get() + cursor) + 1;
    if (start > string_pool_bytes || string_pool_bytes - start < length + 1) return nullptr;
    return bytes.get() + start;
}

void StringPool::keep(const char* place) { cursor = static_cast<std::size_t>(place - bytes.get()); }

char* StringPool::carve(const char* text, std::size_t length) {
    char* place = free_room(length);
    if (place == nullptr) return nullptr;
    std::memcpy(place, text, length);
    place[length] = '\0';
    keep(place);
    return place;
}
