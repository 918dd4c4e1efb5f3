// Large buffers as private anonymous mappings.

#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>

#include "platform/platform.h"
#include "platform/shared/whole_pages.h"

namespace platform {

namespace {

// The page size is asked of the system once, on the first call, and kept; where sysconf gives no
// positive value, 4096 bytes is used.
std::size_t system_page_bytes() {
    static const std::size_t bytes = [] {
        const long size = ::sysconf(_SC_PAGESIZE);
        return size > 0 ? static_cast<std::size_t>(size) : std::size_t{4096};
    }();
    return bytes;
}

}  // namespace

std::size_t memory_page_bytes() { return system_page_bytes(); }

// Private anonymous pages given back read as zero bytes when next touched.
void discard_pages(void* start, std::size_t bytes) {
    // Only pages wholly inside the range are given back, so bytes that share a page with data
    // outside stay as they are: with 4096-byte pages, start 0x1100 and 0x3000 bytes give 0x2000 to
    // 0x4000, 8192 bytes.
    const shared::PageRange pages = shared::whole_pages_within(start, bytes, system_page_bytes());
    if (pages.bytes > 0) ::madvise(pages.begin, pages.bytes, MADV_DONTNEED);
}

// Pages given back stay mapped for reading and writing here, so there is nothing to do before they
// are used again.
bool restore_pages(void*, std::size_t) { return true; }

void* allocate_pages(std::size_t bytes) {
    // A zero-byte request maps one byte, since mmap refuses a length of zero.
    void* pages = ::mmap(nullptr, bytes > 0 ? bytes : 1, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    return pages == MAP_FAILED ? nullptr : pages;
}

std::size_t trim_pages(void* pages, std::size_t bytes, std::size_t kept) {
    const std::size_t page = system_page_bytes();
    // The kept length is rounded up to whole pages: with 4096-byte pages, 5000 kept of 12288 keeps
    // 8192, unmaps the last 4096 bytes and returns 8192.
    const std::size_t keep = (kept + page - 1) / page * page;
    if (pages == nullptr || keep >= bytes) return bytes;
    ::munmap(static_cast<std::uint8_t*>(pages) + keep, bytes - keep);
    return keep;
}

void free_pages(void* pages, std::size_t bytes) {
    // Uses the same one-byte length that allocate_pages used for an empty request.
    if (pages != nullptr) ::munmap(pages, bytes > 0 ? bytes : 1);
}

}  // namespace platform
