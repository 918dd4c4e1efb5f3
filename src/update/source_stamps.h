// Whether a selected file stayed one and the same file while it was read.
#pragma once

#include <cstdint>

#include "platform/platform.h"

// The end of the line of a file that was written to while it was read, or
// that holds more than its search said: what was read is not stored.
constexpr const char changed_while_read[] = "\n<- This file changed while it was read!\n";

// True when `source`, of which `wanted` bytes (its size as the search gave
// it) were asked for and `length_read` read, has the stamp `before` that it
// had when its reading began, and holds no byte more than was read: the
// read ended at the file's end, or the file is no longer than what was
// read. (Some files of the system report a size larger than what they
// hold.) `after` receives its stamp now.
bool read_unchanged(platform::File* source, const platform::FileStamp& before, std::uint32_t wanted,
                    std::uint32_t length_read, platform::FileStamp& after);
