// The buffered file of the POSIX layer, for the parts of the layer that open
// a descriptor themselves.
#pragma once

#include <sys/stat.h>

#include <cstdio>

#include "platform/platform.h"

namespace platform::posix {

// Wraps an open stream in a File; closes the stream and returns nullptr when
// memory runs out.
File* adopt_stream(std::FILE* stream, bool writing);
int descriptor_of(File* file);

FileIdentity identity_of(const struct stat& status);
FileStamp stamp_of(const struct stat& status);

}  // namespace platform::posix
