// Buffered files opened by name, their times, and the calls that change the
// directory tree.

#include <io.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>

#include "platform/platform.h"
#include "platform/shared/buffered_file.h"
#include "platform/win32/file_streams.h"
#include "platform/win32/windows_api.h"

namespace platform {

namespace {

// A FILETIME counts 100-nanosecond ticks since 1601-01-01 UTC.
constexpr std::int64_t ticks_per_second = 10'000'000;
constexpr std::int64_t seconds_1601_to_1970 = 11'644'473'600;

FileTime file_time(const FILETIME& time) {
    const std::uint64_t ticks = (static_cast<std::uint64_t>(time.dwHighDateTime) << 32) | time.dwLowDateTime;
    const auto whole = static_cast<std::int64_t>(ticks / ticks_per_second);
    const auto rest = static_cast<std::int32_t>(ticks % ticks_per_second);
    return {whole - seconds_1601_to_1970, rest * 100};
}

// False when the time lies outside what a FILETIME can hold.
bool to_filetime(const FileTime& time, FILETIME& result) {
    if (time.nanoseconds < 0 || time.nanoseconds >= 1'000'000'000) return false;
    constexpr std::int64_t latest_second = INT64_MAX / ticks_per_second - seconds_1601_to_1970 - 1;
    if (time.seconds < -seconds_1601_to_1970 || time.seconds > latest_second) return false;
    const auto ticks =
        static_cast<std::uint64_t>((time.seconds + seconds_1601_to_1970) * ticks_per_second + time.nanoseconds / 100);
    result.dwLowDateTime = static_cast<DWORD>(ticks & 0xFFFFFFFFu);
    result.dwHighDateTime = static_cast<DWORD>(ticks >> 32);
    return true;
}

}  // namespace

File* file_open(const char* path, FileMode mode) {
    const bool writing = mode == FileMode::Write;
    std::FILE* stream = std::fopen(path, writing ? "wb" : "rb");
    if (stream == nullptr) return nullptr;
    // Only a file on a disk is read: a pipe or device would block or never end.
    if (!writing && GetFileType(reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(stream)))) != FILE_TYPE_DISK) {
        std::fclose(stream);
        return nullptr;
    }
    return win32::adopt_stream(stream, writing);
}

namespace win32 {

File* adopt_stream(std::FILE* stream, bool writing) {
    File* file = shared::wrap_stream(stream, writing);
    if (file == nullptr) std::fclose(stream);
    return file;
}

HANDLE handle_of(File* file) { return reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(file->stream))); }

}  // namespace win32

std::size_t file_read(File* file, void* buffer, std::size_t length) {
    const std::size_t count = std::fread(buffer, 1, length, file->stream);
    if (count < length && std::ferror(file->stream) != 0) file->failed = true;
    return count;
}

// ReadFile at an offset moves the handle's position, which the C library's
// buffer relies on: it is put back.
std::size_t file_read_at(File* file, std::int64_t position, void* buffer, std::size_t length) {
    const HANDLE handle = win32::handle_of(file);
    LARGE_INTEGER kept{};
    if (position < 0 || !SetFilePointerEx(handle, LARGE_INTEGER{}, &kept, FILE_CURRENT)) {
        file->failed = true;
        return 0;
    }
    std::size_t count = 0;
    while (count < length) {
        const std::uint64_t at = static_cast<std::uint64_t>(position) + count;
        OVERLAPPED place{};
        place.Offset = static_cast<DWORD>(at);
        place.OffsetHigh = static_cast<DWORD>(at >> 32);
        const DWORD wanted = static_cast<DWORD>(std::min<std::size_t>(length - count, 1u << 30));
        DWORD got = 0;
        if (!ReadFile(handle, static_cast<char*>(buffer) + count, wanted, &got, &place)) {
            if (GetLastError() != ERROR_HANDLE_EOF) file->failed = true;
            break;
        }
        if (got == 0) break;
        count += got;
    }
    if (!SetFilePointerEx(handle, kept, nullptr, FILE_BEGIN)) file->failed = true;
    return count;
}

std::size_t file_write(File* file, const void* buffer, std::size_t length) {
    const std::size_t count = std::fwrite(buffer, 1, length, file->stream);
    if (count < length) file->failed = true;
    return count;
}

bool file_seek(File* file, std::int64_t position) {
    if (position < 0 || _fseeki64(file->stream, position, SEEK_SET) != 0) {
        file->failed = true;
        return false;
    }
    return true;
}

std::int64_t file_tell(File* file) { return _ftelli64(file->stream); }

std::int64_t file_length(File* file) {
    // What is still in the buffer belongs to the length of a file being written.
    if (file->writing && std::fflush(file->stream) != 0) return -1;
    return _filelengthi64(_fileno(file->stream));
}

bool file_sync(File* file) {
    if (std::fflush(file->stream) != 0) return false;
    return FlushFileBuffers(win32::handle_of(file)) != 0;
}

// Windows writes a file out lazily by itself; FlushFileBuffers alone waits.
void file_write_behind(File*) {}

bool file_truncate(File* file, std::int64_t length) {
    if (length < 0 || std::fflush(file->stream) != 0) return false;
    return _chsize_s(_fileno(file->stream), length) == 0;
}

// Windows copies a range of one ordinary file into another only through the
// program (block cloning needs ReFS); the caller's copy does it.
std::int64_t file_copy_range(File*, std::int64_t, File*, std::int64_t) { return 0; }

bool file_close(File* file) {
    if (file == nullptr) return false;
    // The buffer is written out first: Wine's fclose does not report a
    // failure of that last write.
    const bool flushed = std::fflush(file->stream) == 0;
    const bool closed = std::fclose(file->stream) == 0;
    delete file;
    return flushed && closed;
}

bool file_times(File* file, FileTimes& times) {
    FILETIME access{};
    FILETIME modification{};
    if (!GetFileTime(win32::handle_of(file), nullptr, &access, &modification)) return false;
    times.last_access = file_time(access);
    times.last_modification = file_time(modification);
    return true;
}

bool set_file_times(File* file, const FileTimes& times) {
    FILETIME access{};
    FILETIME modification{};
    if (!to_filetime(times.last_access, access) || !to_filetime(times.last_modification, modification)) return false;
    if (std::fflush(file->stream) != 0) {
        file->failed = true;
        return false;
    }
    return SetFileTime(win32::handle_of(file), nullptr, &access, &modification) != 0;
}

bool remove_file(const char* path) { return DeleteFileA(path) != 0; }

bool rename_file(const char* from, const char* to) {
    // Write-through: the call returns once the move is on the disk.
    return MoveFileExA(from, to, MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0;
}

bool create_directory(const char* path) { return CreateDirectoryA(path, nullptr) != 0; }

}  // namespace platform
