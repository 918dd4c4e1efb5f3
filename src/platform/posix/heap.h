// How the C library's heap is set up for the run.
#pragma once

namespace platform::posix {

// Every thread allocates from the process's one heap, and under a limit of
// address space large allocations always come from the system by pages and
// go back to it when freed.
void settle_heap();

// Whether the process runs under a limit of address space (ulimit -v).
bool address_space_limited();

}  // namespace platform::posix
