// What a path names, tested by identity rather than by spelling.

#include <limits.h>
#include <sys/stat.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "platform/platform.h"
#include "platform/posix/file_streams.h"
#include "platform/posix/native_names.h"
#include "platform/shared/buffered_file.h"

namespace platform {

namespace posix {

// Two stat results name the same file exactly when both the device and the inode match, whatever
// path led to each.
FileIdentity identity_of(const struct stat& status) {
    return {static_cast<std::uint64_t>(status.st_dev), static_cast<std::uint64_t>(status.st_ino)};
}

namespace {

FileTime time_of(const timespec& time) {
    return {static_cast<std::int64_t>(time.tv_sec), static_cast<std::int32_t>(time.tv_nsec)};
}

}  // namespace

// A later stamp that differs in identity, size, modification time or status-change time shows that
// the file changed in between.
FileStamp stamp_of(const struct stat& found) {
    return {identity_of(found), static_cast<std::uint64_t>(found.st_size), time_of(found.st_mtim),
            time_of(found.st_ctim)};
}

}  // namespace posix

namespace {

FileKind kind_of(mode_t mode) {
    if (S_ISREG(mode)) return FileKind::Regular;
    if (S_ISDIR(mode)) return FileKind::Directory;
    return FileKind::Other;
}

}  // namespace

bool path_status(const char* path, PathStatus& status) {
    // Reset first, so a failed stat leaves an empty PathStatus; stat follows symbolic links, so a
    // link reports its target's kind.
    status = PathStatus{};
    struct stat found {};
    if (::stat(posix::native_path(path).c_str(), &found) != 0) return false;
    status.kind = kind_of(found.st_mode);
    status.identity = posix::identity_of(found);
    status.size = static_cast<std::uint64_t>(found.st_size);
    // Only the owner's write bit decides; group and other bits are ignored.
    status.read_only = (found.st_mode & S_IWUSR) == 0;
    return true;
}

bool file_identity(File* file, FileIdentity& identity) {
    struct stat found {};
    if (::fstat(posix::descriptor_of(file), &found) != 0) return false;
    identity = posix::identity_of(found);
    return true;
}

bool file_stamp(File* file, FileStamp& stamp) {
    struct stat found {};
    if (::fstat(posix::descriptor_of(file), &found) != 0) return false;
    stamp = posix::stamp_of(found);
    return true;
}

bool file_stamp_at_open(File* file, FileStamp& stamp) {
    // file_open records the stamp only for files opened for reading; any other file falls back to
    // fstat now, which can differ from the moment it was opened.
    if (!file->opened_stamp_known) return file_stamp(file, stamp);
    stamp = file->opened_stamp;
    return true;
}

bool path_stamp(const char* path, FileStamp& stamp) {
    struct stat found {};
    if (::stat(posix::native_path(path).c_str(), &found) != 0) return false;
    stamp = posix::stamp_of(found);
    return true;
}

LinkTarget link_target(const char* path, char* target, std::size_t room) {
    const std::string native = posix::native_path(path);
    struct stat own {};
    struct stat final_target {};
    // Anything that is not a symbolic link yields None, as does a link whose target stat cannot
    // reach.
    if (::lstat(native.c_str(), &own) != 0 || !S_ISLNK(own.st_mode)) return LinkTarget::None;
    if (::stat(native.c_str(), &final_target) != 0) return LinkTarget::None;  // dangling or looping
    // realpath allocates its result with malloc, hence the free deleter.
    const std::unique_ptr<char, decltype(&std::free)> resolved(::realpath(native.c_str(), nullptr), &std::free);
    if (resolved == nullptr) return LinkTarget::Unusable;
    // The internal form must lead back to the very same native path.
    std::string internal = posix::ansi_from_native_name(resolved.get());
    // Slashes become backslashes, and the check below confirms that native_path maps this form
    // back to the resolved path.
    for (char& c : internal) {
        if (c == '/') c = '\\';
    }
    // room must hold the name and its terminating zero byte, hence >=.
    if (internal.size() >= room || posix::native_path(internal.c_str()) != resolved.get()) return LinkTarget::Unusable;
    // Copies the terminating zero byte as well.
    std::memcpy(target, internal.c_str(), internal.size() + 1);
    return LinkTarget::Found;
}

}  // namespace platform
