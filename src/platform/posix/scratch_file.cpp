// A scratch file made without a name: no other program can open it, and
// nothing of it is left when the run ends, however it ends.

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "platform/platform.h"
#include "platform/posix/file_streams.h"
#include "platform/posix/io_seam.h"
#include "platform/posix/native_names.h"

namespace platform {

File* open_scratch_file(const char* directory) {
#ifdef O_TMPFILE
    const std::string native = posix::native_path(directory);
    const char* const where = native.empty() ? "." : native.c_str();
    const int descriptor = posix::io::open_descriptor(where, O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    if (descriptor < 0) return nullptr;
    std::FILE* stream = ::fdopen(descriptor, "w+b");
    if (stream == nullptr) {
        ::close(descriptor);
        return nullptr;
    }
    return posix::adopt_stream(stream, true);
#else
    static_cast<void>(directory);
    return nullptr;
#endif
}

}  // namespace platform
