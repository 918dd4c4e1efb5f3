// Large buffers as virtual memory reserved and committed at once.

#include <malloc.h>

#include <cstdint>

#include "platform/platform.h"
#include "platform/shared/whole_pages.h"
#include "platform/win32/windows_api.h"

namespace platform {

namespace {

std::size_t system_page_bytes() {
    static const std::size_t bytes = [] {
        SYSTEM_INFO info;
        GetSystemInfo(&info);
        return info.dwPageSize > 0 ? static_cast<std::size_t>(info.dwPageSize) : std::size_t{4096};
    }();
    return bytes;
}

}  // namespace

std::size_t memory_page_bytes() { return system_page_bytes(); }

// The pages stay reserved at their addresses, decommitted until restored.
void discard_pages(void* start, std::size_t bytes) {
    const shared::PageRange pages = shared::whole_pages_within(start, bytes, system_page_bytes());
    if (pages.bytes > 0) VirtualFree(pages.begin, pages.bytes, MEM_DECOMMIT);
}

bool restore_pages(void* start, std::size_t bytes) {
    if (bytes == 0) return true;
    return VirtualAlloc(start, bytes, MEM_COMMIT, PAGE_READWRITE) != nullptr;
}

void* allocate_pages(std::size_t bytes) {
    return VirtualAlloc(nullptr, bytes > 0 ? bytes : 1, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE);
}

std::size_t trim_pages(void* pages, std::size_t bytes, std::size_t kept) {
    const std::size_t page = system_page_bytes();
    const std::size_t keep = (kept + page - 1) / page * page;
    if (pages == nullptr || keep >= bytes) return bytes;
    // The pages stay reserved for this buffer until it is freed whole.
    VirtualFree(static_cast<std::uint8_t*>(pages) + keep, bytes - keep, MEM_DECOMMIT);
    return bytes;
}

void free_pages(void* pages, std::size_t /*bytes*/) {
    if (pages != nullptr) VirtualFree(pages, 0, MEM_RELEASE);
}

void release_freed_memory() { _heapmin(); }

}  // namespace platform
