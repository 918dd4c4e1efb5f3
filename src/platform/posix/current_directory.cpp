// The current directory in internal form.

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "platform/platform.h"
#include "platform/posix/native_names.h"

namespace platform {

// Copies the working directory into buffer as internal text with backslash separators and returns
// its length; returns 0 when getcwd fails, the name is empty, or the name plus its terminator
// exceeds room.
std::size_t current_directory(char* buffer, std::size_t room, bool& exact) {
    exact = false;
    std::string native(256, '\0');
    // On ERANGE the buffer doubles (256, 512, 1024, ...) until getcwd fits the whole path.
    while (::getcwd(native.data(), native.size()) == nullptr) {
        if (errno != ERANGE) return 0;
        native.resize(native.size() * 2);
    }
    native.resize(std::strlen(native.c_str()));
    // exact starts false and is handed on to this conversion.
    std::string internal = posix::ansi_from_native_name(native, &exact);
    for (char& c : internal) {
        if (c == '/') c = '\\';
    }
    if (internal.empty() || internal.size() + 1 > room) return 0;
    std::memcpy(buffer, internal.c_str(), internal.size() + 1);
    return internal.size();
}

}  // namespace platform
