// A scratch file under a name of its own, created new (another file of that
// name is left alone, and the next name tried), shared with no one and
// deleted by the system once its last handle closes, also when the process
// ends in any other way.

#include <fcntl.h>
#include <io.h>

#include <cstdio>
#include <string>

#include "platform/platform.h"
#include "platform/win32/file_streams.h"
#include "platform/win32/windows_api.h"

namespace platform {

namespace {

// How many names are tried where other files hold the first ones.
constexpr int most_names = 16;

HANDLE created_new(const std::string& directory) {
    for (int attempt = 0; attempt < most_names; ++attempt) {
        const std::string name =
            directory + (attempt == 0 ? "Ondrell-paths.tmp" : "Ondrell-paths-" + std::to_string(attempt) + ".tmp");
        const HANDLE handle =
            CreateFileA(name.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                        FILE_ATTRIBUTE_TEMPORARY | FILE_ATTRIBUTE_HIDDEN | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
        if (handle != INVALID_HANDLE_VALUE) return handle;
        const DWORD error = GetLastError();
        if (error != ERROR_FILE_EXISTS && error != ERROR_ALREADY_EXISTS && error != ERROR_ACCESS_DENIED) break;
    }
    return INVALID_HANDLE_VALUE;
}

}  // namespace

File* open_scratch_file(const char* directory) {
    const HANDLE handle = created_new(directory);
    if (handle == INVALID_HANDLE_VALUE) return nullptr;
    const int descriptor = _open_osfhandle(reinterpret_cast<intptr_t>(handle), _O_BINARY);
    if (descriptor < 0) {
        CloseHandle(handle);
        return nullptr;
    }
    std::FILE* stream = _fdopen(descriptor, "w+b");
    if (stream == nullptr) {
        _close(descriptor);
        return nullptr;
    }
    return win32::adopt_stream(stream, true);
}

}  // namespace platform
