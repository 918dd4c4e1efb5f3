// The end of the process ends the claim on the temporary archive.
#pragma once

namespace platform::posix {

// Reads the process's file-creation mask once, before any thread runs.
void remember_umask();

// Removes a temporary archive still claimed and releases its lock.
void end_temp_claim();

}  // namespace platform::posix
