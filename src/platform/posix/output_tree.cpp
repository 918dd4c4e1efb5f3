// The extraction's output tree, walked with directory descriptors: every name
// below the destination is looked up relative to its open parent and never
// through a symbolic link, so that no link (placed before the run or during
// it) can lead a file out of the destination.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <new>
#include <string>

#include "platform/platform.h"
#include "platform/posix/file_streams.h"
#include "platform/posix/io_seam.h"
#include "platform/posix/native_names.h"

namespace platform {

struct OutputDirectory {
    int descriptor = -1;
};

namespace {

// A directory is only searched and created in, never read, so that a
// directory the user may enter but not list still serves.
#ifdef O_PATH
constexpr int directory_access = O_PATH;
#else
constexpr int directory_access = O_RDONLY;
#endif

constexpr int new_file_flags = O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC;
// O_NONBLOCK: should a FIFO take the file's place after it was looked at,
// the open does not wait for a reader (it is refused right after).
constexpr int existing_file_flags = O_WRONLY | O_NOFOLLOW | O_NOCTTY | O_NONBLOCK | O_CLOEXEC;

OutputDirectory* directory_of(int descriptor) {
    if (descriptor < 0) return nullptr;
    auto* directory = new (std::nothrow) OutputDirectory;
    if (directory == nullptr) {
        ::close(descriptor);
        return nullptr;
    }
    directory->descriptor = descriptor;
    return directory;
}

// True when `status` is that of `reading`, or when that cannot be told.
bool is_file_being_read(const struct stat& status, File* reading) {
    if (reading == nullptr) return false;
    FileIdentity identity;
    return !file_identity(reading, identity) || posix::identity_of(status) == identity;
}

// Opens the regular file that `native` names for writing and empties it;
// -1 when it is anything else by now, is read-only (owner-write bit clear,
// whoever runs the program, as the Windows attribute), or is the file being
// read.
int open_existing_file(int directory, const char* native, File* reading) {
    const int descriptor = posix::io::open_at(directory, native, existing_file_flags, 0);
    if (descriptor < 0) return -1;
    struct stat status {};
    if (::fstat(descriptor, &status) != 0 || !S_ISREG(status.st_mode) || (status.st_mode & S_IWUSR) == 0 ||
        is_file_being_read(status, reading)) {
        ::close(descriptor);
        return -1;
    }
    const int flags = ::fcntl(descriptor, F_GETFL);
    if (flags < 0 || ::fcntl(descriptor, F_SETFL, flags & ~O_NONBLOCK) != 0) {
        ::close(descriptor);
        return -1;
    }
    return descriptor;
}

}  // namespace

OutputDirectory* open_output_directory(const char* path) {
    const std::string native = path[0] == '\0' ? std::string(".") : posix::native_path(path);
    return directory_of(
        posix::io::open_at(AT_FDCWD, native.c_str(), directory_access | O_DIRECTORY | O_CLOEXEC, 0));
}

OutputDirectory* open_output_subdirectory(OutputDirectory* parent, const char* name, bool create) {
    const std::string native = posix::native_path(name);
    constexpr int flags = directory_access | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
    int descriptor = posix::io::open_at(parent->descriptor, native.c_str(), flags, 0);
    // A link fails with ELOOP or ENOTDIR; only a name that is not there at
    // all is created.
    if (descriptor < 0 && errno == ENOENT && create) {
        posix::io::make_directory_at(parent->descriptor, native.c_str());
        descriptor = posix::io::open_at(parent->descriptor, native.c_str(), flags, 0);
    }
    return directory_of(descriptor);
}

void close_output_directory(OutputDirectory* directory) {
    if (directory == nullptr) return;
    ::close(directory->descriptor);
    delete directory;
}

bool creatable_name(const char*) { return true; }

OutputKind output_kind(OutputDirectory* directory, const char* name) {
    struct stat status {};
    // A name that cannot be looked up at all counts as absent: creating it
    // fails the same way and is reported there.
    if (::fstatat(directory->descriptor, posix::native_path(name).c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0)
        return OutputKind::Absent;
    if (S_ISREG(status.st_mode)) return OutputKind::RegularFile;
    if (S_ISLNK(status.st_mode)) return OutputKind::Link;
    return OutputKind::Other;
}

File* open_output_file(OutputDirectory* directory, const char* name, bool replace, File* reading) {
    const std::string native = posix::native_path(name);
    const int parent = directory->descriptor;
    int descriptor = -1;
    bool emptied_later = false;
    // Without `replace` only a new file will do: the exclusive creation tells
    // by itself whether the name is free, so it is not looked up first.
    switch (replace ? output_kind(directory, name) : OutputKind::Absent) {
        case OutputKind::Absent:
            descriptor = posix::io::open_at(parent, native.c_str(), new_file_flags, 0666);
            break;
        case OutputKind::RegularFile:
            if (replace) descriptor = open_existing_file(parent, native.c_str(), reading);
            emptied_later = true;
            break;
        case OutputKind::Link:
            if (replace && posix::io::remove_at(parent, native.c_str()) == 0)
                descriptor = posix::io::open_at(parent, native.c_str(), new_file_flags, 0666);
            break;
        case OutputKind::Other:
            break;
    }
    if (descriptor < 0) return nullptr;
    std::FILE* stream = ::fdopen(descriptor, "wb");
    if (stream == nullptr) {
        ::close(descriptor);
        return nullptr;
    }
    File* file = posix::adopt_stream(stream, true);
    // An existing file is emptied only now that it is known to be a regular
    // file other than the one being read; it stays whole when that fails.
    if (file != nullptr && emptied_later && posix::io::truncate(stream, 0) != 0) {
        file_close(file);
        return nullptr;
    }
    return file;
}

}  // namespace platform
