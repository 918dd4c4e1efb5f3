// The current directory, as Windows gives it.

#include "platform/platform.h"
#include "platform/win32/windows_api.h"

namespace platform {

std::size_t current_directory(char* buffer, std::size_t room) {
    if (room == 0) return 0;
    const DWORD capacity = room > MAXDWORD ? MAXDWORD : static_cast<DWORD>(room);
    // On success the length without the terminator; when the buffer is too
    // small the room needed, terminator included; 0 on failure.
    const DWORD length = GetCurrentDirectoryA(capacity, buffer);
    if (length == 0 || length >= capacity) return 0;
    return length;
}

}  // namespace platform
