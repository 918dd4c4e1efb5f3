// A scratch file that no other program opens and that leaves nothing when the
// run ends: made without a name where the file system can (O_TMPFILE),
// otherwise created new under a name of its own and unlinked at once.

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "platform/platform.h"
#include "platform/posix/file_streams.h"
#include "platform/posix/io_seam.h"
#include "platform/posix/native_names.h"

namespace platform {

namespace {

// How many names are tried where other files hold the first ones.
constexpr int most_names = 16;

// A new file under a name in `directory` (native, ending in '/', or empty),
// its name removed again; -1 where none can be had.
int created_and_unlinked(const std::string& directory) {
    for (int attempt = 0; attempt < most_names; ++attempt) {
        const std::string name = directory + "Ondrell-paths-" + std::to_string(attempt) + ".tmp";
        const int descriptor =
            posix::io::open_descriptor(name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (descriptor < 0) continue;
        if (posix::io::remove(name.c_str()) == 0) return descriptor;
        ::close(descriptor);
        return -1;
    }
    return -1;
}

int unnamed_or_unlinked(const std::string& directory) {
#ifdef O_TMPFILE
    const int descriptor =
        posix::io::open_descriptor(directory.empty() ? "." : directory.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    if (descriptor >= 0) return descriptor;
#endif
    return created_and_unlinked(directory);
}

}  // namespace

File* open_scratch_file(const char* directory) {
    const int descriptor = unnamed_or_unlinked(posix::native_path(directory));
    if (descriptor < 0) return nullptr;
    std::FILE* stream = ::fdopen(descriptor, "w+b");
    if (stream == nullptr) {
        ::close(descriptor);
        return nullptr;
    }
    return posix::adopt_stream(stream, true);
}

}  // namespace platform
