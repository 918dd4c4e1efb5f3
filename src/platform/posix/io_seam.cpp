// The plain system calls behind the I/O seam. A test build can make any of
// them fail on request (fault_injection.h); a failure there looks to the
// caller like the system's own.

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

#include "platform/posix/fault_injection.h"
#include "platform/posix/io_seam.h"

namespace platform::posix::io {

using faults::Operation;
using faults::strike;

std::FILE* open(const char* native_path, const char* mode, struct stat* opened) {
    if (strike(Operation::Open, native_path)) {
        errno = EIO;
        return nullptr;
    }
    if (std::strcmp(mode, "rb") != 0) return std::fopen(native_path, mode);
    // Opened without waiting, so that a FIFO without a writer cannot block
    // the run; only a regular file is read.
    const int descriptor = ::open(native_path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (descriptor < 0) return nullptr;
    struct stat found {};
    if (::fstat(descriptor, &found) != 0 || !S_ISREG(found.st_mode)) {
        const int reason = S_ISDIR(found.st_mode) ? EISDIR : EINVAL;
        ::close(descriptor);
        errno = reason;
        return nullptr;
    }
    // O_NONBLOCK stays: it changes nothing for a regular file.
    std::FILE* stream = ::fdopen(descriptor, "rb");
    if (stream == nullptr) ::close(descriptor);
    if (stream != nullptr && opened != nullptr) *opened = found;
    return stream;
}

int open_descriptor(const char* native_path, int flags, mode_t mode) {
    if (strike(Operation::Open, native_path)) {
        errno = EIO;
        return -1;
    }
    if ((flags & O_TMPFILE) == O_TMPFILE && faults::unnamed_files_refused()) {
        errno = EOPNOTSUPP;
        return -1;
    }
    return ::open(native_path, flags, mode);
}

int lock(int descriptor, bool wait) {
    if (strike(Operation::Lock, descriptor)) {
        errno = ENOLCK;
        return -1;
    }
    for (;;) {
        const int result = ::flock(descriptor, wait ? LOCK_EX : LOCK_EX | LOCK_NB);
        if (result == 0 || errno != EINTR) return result;
    }
}

int status(const char* native_path, struct stat& result) {
    if (strike(Operation::Status, native_path)) {
        errno = EIO;
        return -1;
    }
    return ::lstat(native_path, &result);
}

int status(int descriptor, struct stat& result) {
    if (strike(Operation::Status, descriptor)) {
        errno = EIO;
        return -1;
    }
    return ::fstat(descriptor, &result);
}

int copy_permissions(int descriptor, const struct stat* model, mode_t mode) {
    if (strike(Operation::Permissions, descriptor)) {
        errno = EPERM;
        return -1;
    }
    if (model != nullptr) {
        mode = model->st_mode & 07777;
        // The owner and group are taken where the process may set them; a
        // file that keeps this run's owner keeps no set-user or set-group bit.
        if (::fchown(descriptor, model->st_uid, model->st_gid) != 0) {
            mode &= 0777;
            if (::fchown(descriptor, static_cast<uid_t>(-1), model->st_gid) != 0) {
            }
        }
    }
    struct stat own {};
    if (::fstat(descriptor, &own) != 0) return -1;
    if ((own.st_mode & 07777) == mode) return 0;
    if (::fchmod(descriptor, mode) == 0) return 0;
    // The file is the process's own: a refusal comes from a file system that
    // keeps no modes (vfat, some network and FUSE mounts).
    return errno == EPERM || errno == ENOTSUP || errno == EOPNOTSUPP ? 0 : -1;
}

namespace {

// Failures of one attribute that are passed over: the process may not set
// it, the file system holds no such attribute, or it went in between.
bool passed_over(int error) {
    return error == EPERM || error == EACCES || error == ENOTSUP || error == EOPNOTSUPP || error == ENODATA;
}

// The names of the file's extended attributes, each ended by a zero byte;
// empty when the file system has none. False on failure.
bool attribute_names(int descriptor, std::vector<char>& names) {
    for (;;) {
        const ssize_t room = ::flistxattr(descriptor, nullptr, 0);
        if (room < 0) {
            names.clear();
            return errno == ENOTSUP || errno == EOPNOTSUPP;
        }
        names.resize(static_cast<std::size_t>(room));
        const ssize_t length = room > 0 ? ::flistxattr(descriptor, names.data(), names.size()) : 0;
        if (length >= 0) {
            names.resize(static_cast<std::size_t>(length));
            return true;
        }
        if (errno != ERANGE) return false;  // ERANGE: the list grew in between
    }
}

// The value of attribute `name`; 1 when read, 0 when it is passed over, -1
// on failure.
int attribute_value(int descriptor, const char* name, std::vector<char>& value) {
    for (;;) {
        const ssize_t room = ::fgetxattr(descriptor, name, nullptr, 0);
        if (room < 0) return passed_over(errno) ? 0 : -1;
        value.resize(static_cast<std::size_t>(room));
        const ssize_t length = room > 0 ? ::fgetxattr(descriptor, name, value.data(), value.size()) : 0;
        if (length >= 0) {
            value.resize(static_cast<std::size_t>(length));
            return 1;
        }
        if (errno != ERANGE) return passed_over(errno) ? 0 : -1;
    }
}

bool listed(const std::vector<char>& names, const char* name) {
    for (std::size_t at = 0; at < names.size(); at += std::strlen(names.data() + at) + 1)
        if (std::strcmp(names.data() + at, name) == 0) return true;
    return false;
}

}  // namespace

int copy_attributes(int from, int to) {
    if (strike(Operation::Permissions, to)) {
        errno = EPERM;
        return -1;
    }
    std::vector<char> wanted, present, value;
    if (!attribute_names(from, wanted) || !attribute_names(to, present)) return -1;
    for (std::size_t at = 0; at < present.size(); at += std::strlen(present.data() + at) + 1) {
        const char* name = present.data() + at;
        if (!listed(wanted, name) && ::fremovexattr(to, name) != 0 && !passed_over(errno)) return -1;
    }
    for (std::size_t at = 0; at < wanted.size(); at += std::strlen(wanted.data() + at) + 1) {
        const char* name = wanted.data() + at;
        const int read = attribute_value(from, name, value);
        if (read < 0) return -1;
        if (read > 0 && ::fsetxattr(to, name, value.data(), value.size(), 0) != 0 && !passed_over(errno)) return -1;
    }
    return 0;
}

std::size_t read(std::FILE* stream, void* buffer, std::size_t length, bool& failed) {
    if (strike(Operation::Read, stream)) {
        failed = true;
        return 0;
    }
    const std::size_t count = std::fread(buffer, 1, length, stream);
    failed = std::ferror(stream) != 0;
    return count;
}

std::size_t read_at(std::FILE* stream, long long position, void* buffer, std::size_t length, bool& failed) {
    failed = false;
    if (strike(Operation::Read, stream)) {
        failed = true;
        return 0;
    }
    const int descriptor = ::fileno(stream);
    std::size_t count = 0;
    while (count < length) {
        const ssize_t got = ::pread(descriptor, static_cast<char*>(buffer) + count, length - count,
                                    static_cast<off_t>(position + static_cast<long long>(count)));
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) {
            failed = true;
            break;
        }
        if (got == 0) break;
        count += static_cast<std::size_t>(got);
    }
    return count;
}

std::size_t write(std::FILE* stream, const void* buffer, std::size_t length, bool& failed) {
    if (strike(Operation::Write, stream)) {
        failed = true;
        return 0;
    }
    const std::size_t count = std::fwrite(buffer, 1, length, stream);
    failed = std::ferror(stream) != 0 || count != length;
    return count;
}

int flush(std::FILE* stream, bool to_storage) {
    if (strike(Operation::Flush, stream)) return -1;
    if (std::fflush(stream) != 0) return -1;
    if (to_storage && ::fsync(::fileno(stream)) != 0) return -1;
    return 0;
}

int truncate(std::FILE* stream, long long length) {
    if (strike(Operation::Truncate, stream)) return -1;
    return ::ftruncate(::fileno(stream), static_cast<off_t>(length));
}

long long copy_range(std::FILE* from, long long& from_offset, std::FILE* to, long long& to_offset, std::size_t length,
                     bool& failed_from, bool& failed_to) {
    failed_from = strike(Operation::Read, from);
    failed_to = !failed_from && strike(Operation::Write, to);
    if (failed_from || failed_to) {
        errno = EIO;
        return -1;
    }
    off_t in = static_cast<off_t>(from_offset), out = static_cast<off_t>(to_offset);
    const ssize_t count = ::copy_file_range(::fileno(from), &in, ::fileno(to), &out, length, 0);
    from_offset = in;
    to_offset = out;
    return count;
}

int close(std::FILE* stream) {
    // A failed close still releases the stream, as fclose does.
    if (strike(Operation::Close, stream)) {
        std::fclose(stream);
        return EOF;
    }
    return std::fclose(stream);
}

int rename(const char* native_from, const char* native_to) {
    if (strike(Operation::Rename, native_from)) return -1;
    return std::rename(native_from, native_to);
}

int remove(const char* native_path) {
    if (strike(Operation::Remove, native_path)) return -1;
    return ::unlink(native_path);
}

int make_directory(const char* native_path) {
    if (strike(Operation::MakeDirectory, native_path)) return -1;
    return ::mkdir(native_path, 0777);
}

int open_at(int directory, const char* native_name, int flags, mode_t mode) {
    if (strike(Operation::Open, directory, native_name)) {
        errno = EIO;
        return -1;
    }
    if ((flags & O_TMPFILE) == O_TMPFILE && faults::unnamed_files_refused()) {
        errno = EOPNOTSUPP;
        return -1;
    }
    return ::openat(directory, native_name, flags, mode);
}

int make_directory_at(int directory, const char* native_name) {
    if (strike(Operation::MakeDirectory, directory, native_name)) {
        errno = EIO;
        return -1;
    }
    return ::mkdirat(directory, native_name, 0777);
}

int remove_at(int directory, const char* native_name) {
    if (strike(Operation::Remove, directory, native_name)) {
        errno = EIO;
        return -1;
    }
    return ::unlinkat(directory, native_name, 0);
}

int status_at(int directory, const char* native_name, struct stat& result) {
    if (strike(Operation::Status, directory, native_name)) {
        errno = EIO;
        return -1;
    }
    return ::fstatat(directory, native_name, &result, AT_SYMLINK_NOFOLLOW);
}

int rename_at(int directory, const char* native_from, const char* native_to, bool keep_existing) {
    if (strike(Operation::Rename, directory, native_from)) {
        errno = EIO;
        return -1;
    }
    if (!keep_existing) return ::renameat(directory, native_from, directory, native_to);
    if (::renameat2(directory, native_from, directory, native_to, RENAME_NOREPLACE) == 0) return 0;
    if (errno != EINVAL && errno != ENOSYS) return -1;
    if (::linkat(directory, native_from, directory, native_to, 0) != 0) return -1;
    ::unlinkat(directory, native_from, 0);
    return 0;
}

namespace {

// Whether linkat may name a file by its descriptor alone (AT_EMPTY_PATH),
// which takes a capability most runs lack; learned at the first try.
std::atomic<bool> empty_path_refused{false};

}  // namespace

int link_at(int descriptor, int directory, const char* native_name) {
    if (strike(Operation::Link, directory, native_name)) {
        errno = EIO;
        return -1;
    }
    if (!empty_path_refused.load(std::memory_order_relaxed)) {
        if (::linkat(descriptor, "", directory, native_name, AT_EMPTY_PATH) == 0) return 0;
        if (errno != ENOENT) return -1;
        // ENOENT: refused for want of the capability (or the directory is
        // gone, which the next way finds as well).
        empty_path_refused.store(true, std::memory_order_relaxed);
    }
    char path[40];
    std::snprintf(path, sizeof path, "/proc/self/fd/%d", descriptor);
    return ::linkat(AT_FDCWD, path, directory, native_name, AT_SYMLINK_FOLLOW);
}

}  // namespace platform::posix::io
