// A scratch file under a name of its own, created new (another file of that
// name is left alone), shared with no one and deleted by the system once its
// last handle closes, also when the process ends in any other way.

#include <fcntl.h>
#include <io.h>

#include <cstdio>
#include <string>

#include "platform/platform.h"
#include "platform/win32/file_streams.h"
#include "platform/win32/windows_api.h"

namespace platform {

File* open_scratch_file(const char* directory) {
    const std::string path = std::string(directory) + "Ondrell-paths.tmp";
    const HANDLE handle =
        CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                    FILE_ATTRIBUTE_TEMPORARY | FILE_ATTRIBUTE_HIDDEN | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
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
