// What a path names, tested by identity (volume serial number and file
// index) rather than by spelling.

#include "platform/platform.h"
#include "platform/win32/file_streams.h"
#include "platform/win32/windows_api.h"

namespace platform {

namespace win32 {

FileIdentity identity_of(const BY_HANDLE_FILE_INFORMATION& information) {
    return {information.dwVolumeSerialNumber,
            (static_cast<std::uint64_t>(information.nFileIndexHigh) << 32) | information.nFileIndexLow};
}

}  // namespace win32

bool path_status(const char* path, PathStatus& status) {
    status = PathStatus{};
    // No access asked for: only the file's information is read. Backup
    // semantics let it open a directory too.
    const HANDLE handle = CreateFileA(path, 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                      OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (handle == INVALID_HANDLE_VALUE) return false;
    BY_HANDLE_FILE_INFORMATION information{};
    const bool known = GetFileInformationByHandle(handle, &information) != 0;
    const DWORD type = GetFileType(handle);
    CloseHandle(handle);
    if (!known) return false;
    if ((information.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0)
        status.kind = FileKind::Directory;
    else
        status.kind = type == FILE_TYPE_DISK ? FileKind::Regular : FileKind::Other;
    status.identity = win32::identity_of(information);
    status.size = (static_cast<std::uint64_t>(information.nFileSizeHigh) << 32) | information.nFileSizeLow;
    status.read_only = (information.dwFileAttributes & FILE_ATTRIBUTE_READONLY) != 0;
    return true;
}

bool file_identity(File* file, FileIdentity& identity) {
    BY_HANDLE_FILE_INFORMATION information{};
    if (!GetFileInformationByHandle(win32::handle_of(file), &information)) return false;
    identity = win32::identity_of(information);
    return true;
}

namespace {

// Times in 100-nanosecond steps, as the system gives them; only compared.
FileTime time_of(const LARGE_INTEGER& time) {
    return {time.QuadPart / 10'000'000, static_cast<std::int32_t>(time.QuadPart % 10'000'000) * 100};
}

bool stamp_of(HANDLE handle, FileStamp& stamp) {
    BY_HANDLE_FILE_INFORMATION information{};
    FILE_BASIC_INFO basic{};
    if (!GetFileInformationByHandle(handle, &information) ||
        !GetFileInformationByHandleEx(handle, FileBasicInfo, &basic, sizeof basic))
        return false;
    stamp.identity = win32::identity_of(information);
    stamp.size = (static_cast<std::uint64_t>(information.nFileSizeHigh) << 32) | information.nFileSizeLow;
    stamp.modification = time_of(basic.LastWriteTime);
    stamp.change = time_of(basic.ChangeTime);
    return true;
}

}  // namespace

bool file_stamp(File* file, FileStamp& stamp) { return stamp_of(win32::handle_of(file), stamp); }

bool file_stamp_at_open(File* file, FileStamp& stamp) { return file_stamp(file, stamp); }

bool path_stamp(const char* path, FileStamp& stamp) {
    const HANDLE handle =
        CreateFileA(path, FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                    OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (handle == INVALID_HANDLE_VALUE) return false;
    const bool known = stamp_of(handle, stamp);
    CloseHandle(handle);
    return known;
}

// Symbolic links to files are rare on Windows and need rights to create;
// an archive reached through one is replaced like any other file.
LinkTarget link_target(const char*, char*, std::size_t) { return LinkTarget::None; }

}  // namespace platform
