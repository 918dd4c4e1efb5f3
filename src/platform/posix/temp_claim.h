// The end of the process ends the claim on the temporary archive.
#pragma once

#include <sys/types.h>

namespace platform::posix {

// Reads the process's file-creation mask once, before any thread runs.
void remember_umask();
// The file-creation mask remember_umask read.
mode_t creation_mask();

// Removes a temporary archive still claimed and releases its lock.
void end_temp_claim();

}  // namespace platform::posix
