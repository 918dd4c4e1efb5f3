// The buffered file of the Win32 layer, for the parts of the layer that open
// a handle themselves.
#pragma once

#include <cstdio>

#include "platform/platform.h"
#include "platform/win32/windows_api.h"

namespace platform::win32 {

// Wraps an open stream in a File; closes the stream and returns nullptr when
// memory runs out.
File* adopt_stream(std::FILE* stream, bool writing);
HANDLE handle_of(File* file);

FileIdentity identity_of(const BY_HANDLE_FILE_INFORMATION& information);

// Removes the claimed temporary archive at the end of the process or on a
// console interruption, and releases the claim.
void end_temp_claim();

}  // namespace platform::win32
