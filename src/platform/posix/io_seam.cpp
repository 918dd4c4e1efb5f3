// The plain system calls behind the I/O seam.

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>

#include "platform/posix/io_seam.h"

namespace platform::posix::io {

std::FILE* open(const char* native_path, const char* mode) { return std::fopen(native_path, mode); }

std::size_t read(std::FILE* stream, void* buffer, std::size_t length, bool& failed) {
    const std::size_t count = std::fread(buffer, 1, length, stream);
    failed = std::ferror(stream) != 0;
    return count;
}

std::size_t write(std::FILE* stream, const void* buffer, std::size_t length, bool& failed) {
    const std::size_t count = std::fwrite(buffer, 1, length, stream);
    failed = std::ferror(stream) != 0 || count != length;
    return count;
}

int flush(std::FILE* stream, bool to_storage) {
    if (std::fflush(stream) != 0) return -1;
    if (to_storage && ::fsync(::fileno(stream)) != 0) return -1;
    return 0;
}

int truncate(std::FILE* stream, long long length) {
    return ::ftruncate(::fileno(stream), static_cast<off_t>(length));
}

int close(std::FILE* stream) { return std::fclose(stream); }

int rename(const char* native_from, const char* native_to) { return std::rename(native_from, native_to); }

int remove(const char* native_path) { return ::unlink(native_path); }

int make_directory(const char* native_path) { return ::mkdir(native_path, 0777); }

}  // namespace platform::posix::io
