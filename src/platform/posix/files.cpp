// Buffered files opened by name, their times, and the calls that change the
// directory tree.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <string>

#include "platform/platform.h"
#include "platform/posix/file_streams.h"
#include "platform/posix/io_seam.h"
#include "platform/posix/native_names.h"
#include "platform/shared/buffered_file.h"

namespace platform {

namespace {

FileTime file_time(const timespec& time) {
    return {static_cast<std::int64_t>(time.tv_sec), static_cast<std::int32_t>(time.tv_nsec)};
}

bool valid_time(const FileTime& time) { return time.nanoseconds >= 0 && time.nanoseconds < 1'000'000'000; }

}  // namespace

namespace posix {

File* adopt_stream(std::FILE* stream, bool writing) {
    File* file = shared::wrap_stream(stream, writing);
    if (file == nullptr) posix::io::close(stream);
    return file;
}

int descriptor_of(File* file) { return ::fileno(file->stream); }

}  // namespace posix

File* file_open(const char* path, FileMode mode) {
    const std::string native = posix::native_path(path);
    const bool writing = mode == FileMode::Write;
    struct stat opened {};
    std::FILE* stream = posix::io::open(native.c_str(), writing ? "wb" : "rb", writing ? nullptr : &opened);
    if (stream == nullptr) return nullptr;
    // A directory opens for writing here but not on other systems; refuse
    // it. Opening for reading takes regular files only.
    struct stat status {};
    if (writing && (::fstat(::fileno(stream), &status) != 0 || S_ISDIR(status.st_mode))) {
        posix::io::close(stream);
        errno = EISDIR;
        return nullptr;
    }
    File* file = posix::adopt_stream(stream, writing);
    if (file != nullptr && !writing) {
        file->opened_stamp = posix::stamp_of(opened);
        file->opened_stamp_known = true;
    }
    return file;
}

std::size_t file_read(File* file, void* buffer, std::size_t length) {
    bool failed = false;
    const std::size_t count = posix::io::read(file->stream, buffer, length, failed);
    file->failed = file->failed || failed;
    return count;
}

std::size_t file_read_at(File* file, std::int64_t position, void* buffer, std::size_t length) {
    bool failed = false;
    const std::size_t count = posix::io::read_at(file->stream, position, buffer, length, failed);
    file->failed = file->failed || failed;
    return count;
}

std::size_t file_write(File* file, const void* buffer, std::size_t length) {
    bool failed = false;
    const std::size_t count = posix::io::write(file->stream, buffer, length, failed);
    file->failed = file->failed || failed;
    file->written_since += static_cast<std::int64_t>(count);
    return count;
}

bool file_seek(File* file, std::int64_t position) {
    // Reading on from where the last read ended needs no seek, which would
    // cost a call to the system each time (the blocks of an archive follow
    // one another).
    if (!file->writing && position >= 0 && !std::feof(file->stream) &&
        ::ftello(file->stream) == static_cast<off_t>(position))
        return true;
    if (position < 0 || ::fseeko(file->stream, static_cast<off_t>(position), SEEK_SET) != 0) {
        file->failed = true;
        return false;
    }
    return true;
}

std::int64_t file_tell(File* file) { return static_cast<std::int64_t>(::ftello(file->stream)); }

std::int64_t file_length(File* file) {
    // What is still in the buffer belongs to the length of a file being written.
    if (file->writing && posix::io::flush(file->stream, false) != 0) return -1;
    struct stat status {};
    if (::fstat(::fileno(file->stream), &status) != 0) return -1;
    return static_cast<std::int64_t>(status.st_size);
}

bool file_sync(File* file) { return posix::io::flush(file->stream, true) == 0; }

void file_write_behind(File* file) {
    if (file->written_since < std::int64_t{8} << 20) return;
    const int descriptor = ::fileno(file->stream);
    // The descriptor's offset: what the stream has handed to the system.
    const off_t handed = ::lseek(descriptor, 0, SEEK_CUR);
    if (handed < 0) return;
    if (handed < file->written_behind) file->written_behind = 0;  // it went back to rewrite
    ::sync_file_range(descriptor, file->written_behind, handed - file->written_behind, SYNC_FILE_RANGE_WRITE);
    file->written_behind = handed;
    file->written_since = 0;
}

bool file_truncate(File* file, std::int64_t length) {
    if (length < 0 || posix::io::flush(file->stream, false) != 0) return false;
    return posix::io::truncate(file->stream, static_cast<off_t>(length)) == 0;
}

std::int64_t file_copy_range(File* from, std::int64_t position, File* to, std::int64_t length) {
    if (posix::io::flush(to->stream, false) != 0) {
        to->failed = true;
        return -1;
    }
    long long from_offset = position;
    long long to_offset = ::ftello(to->stream);
    if (position < 0 || to_offset < 0) return 0;
    const long long start = to_offset;
    // Steps of at most 1 GiB; the system may copy less than asked.
    constexpr long long step = 1LL << 30;
    while (to_offset - start < length) {
        const long long left = length - (to_offset - start);
        bool failed_from = false, failed_to = false;
        const long long count =
            posix::io::copy_range(from->stream, from_offset, to->stream, to_offset,
                                  static_cast<std::size_t>(left < step ? left : step), failed_from, failed_to);
        // A file that may grow no further, or a full disk or quota, is a
        // failed write of `to` now: the plain copy would only put the rest
        // into the stream's buffer and meet it later, at another file.
        if (count < 0 && (errno == EFBIG || errno == ENOSPC || errno == EDQUOT)) failed_to = true;
        from->failed = from->failed || failed_from;
        to->failed = to->failed || failed_to;
        if (failed_from || failed_to) return -1;
        // An error of the system's own (another file system, no support) or
        // the end of `from`: the caller's plain copy goes on from here and
        // meets any real error itself.
        if (count <= 0) break;
    }
    if (::fseeko(to->stream, static_cast<off_t>(to_offset), SEEK_SET) != 0) {
        to->failed = true;
        return -1;
    }
    to->written_since += to_offset - start;
    return to_offset - start;
}

bool file_close(File* file) {
    if (file == nullptr) return false;
    const bool closed = posix::io::close(file->stream) == 0;
    delete file;
    return closed;
}

bool file_times(File* file, FileTimes& times) {
    struct stat status {};
    if (::fstat(::fileno(file->stream), &status) != 0) return false;
    times.last_access = file_time(status.st_atim);
    times.last_modification = file_time(status.st_mtim);
    return true;
}

bool set_file_times(File* file, const FileTimes& times) {
    // Out-of-range nanoseconds would otherwise hit the special values that
    // mean "now" or "leave alone".
    if (!valid_time(times.last_access) || !valid_time(times.last_modification)) return false;
    if (posix::io::flush(file->stream, false) != 0) {
        file->failed = true;
        return false;
    }
    const timespec values[2] = {
        {static_cast<time_t>(times.last_access.seconds), times.last_access.nanoseconds},
        {static_cast<time_t>(times.last_modification.seconds), times.last_modification.nanoseconds},
    };
    return ::futimens(::fileno(file->stream), values) == 0;
}

bool remove_file(const char* path) { return posix::io::remove(posix::native_path(path).c_str()) == 0; }

bool rename_file(const char* from, const char* to) {
    const std::string native_to = posix::native_path(to);
    if (posix::io::rename(posix::native_path(from).c_str(), native_to.c_str()) != 0) return false;
    // The new name is on stable storage only once its directory is.
    const std::string::size_type slash = native_to.rfind('/');
    const std::string directory = slash == std::string::npos ? "." : slash == 0 ? "/" : native_to.substr(0, slash);
    const int descriptor = ::open(directory.c_str(), O_RDONLY | O_DIRECTORY);
    if (descriptor >= 0) {
        ::fsync(descriptor);
        ::close(descriptor);
    }
    return true;
}

bool create_directory(const char* path) { return posix::io::make_directory(posix::native_path(path).c_str()) == 0; }

}  // namespace platform
