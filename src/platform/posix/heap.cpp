#include "platform/posix/heap.h"

#include <malloc.h>
#include <sys/resource.h>

namespace platform::posix {

bool address_space_limited() {
    rlimit limit{};
    return ::getrlimit(RLIMIT_AS, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY;
}

void settle_heap() {
#ifdef M_ARENA_MAX
    // The C library would otherwise give each thread a heap of its own,
    // which reserves 64 MiB of address space at once: under a limit of
    // address space (ulimit -v) that alone could make several threads fail
    // where one succeeds. The buffers here are few and large, so threads
    // hardly ever wait for each other at the heap.
    ::mallopt(M_ARENA_MAX, 1);
#endif
#ifdef M_MMAP_THRESHOLD
    // What the workers let go in the heap stays there as holes wherever a
    // block above it lives on, and by default a large block freed raises the
    // size from which blocks are mapped on their own. Under a limit of
    // address space one thread could then find no room for what it needs
    // alone, so there every block of 16 KiB or more (compressors' states,
    // entries' buffers) is a mapping of its own, given back when freed.
    if (address_space_limited()) ::mallopt(M_MMAP_THRESHOLD, 16 * 1024);
#endif
}

}  // namespace platform::posix

namespace platform {

void release_freed_memory() {
#ifdef __GLIBC__
    ::malloc_trim(0);
#endif
}

}  // namespace platform
