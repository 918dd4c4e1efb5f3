// The extraction's output tree on Windows: every level below the destination
// is checked to be a plain directory (no reparse point: a symbolic link or
// junction) before it is used, and a name the system would change or take for
// a device is never handed to it.

#include <fcntl.h>
#include <io.h>

#include <cstdio>
#include <cstring>
#include <new>
#include <string>

#include "platform/platform.h"
#include "platform/win32/file_streams.h"
#include "platform/win32/windows_api.h"

namespace platform {

struct OutputDirectory {
    std::string prefix;  // the directory's path with its closing backslash; empty: the current directory
};

namespace {

constexpr DWORD no_attributes = INVALID_FILE_ATTRIBUTES;

bool is_plain_directory(DWORD attributes) {
    return attributes != no_attributes && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0 &&
           (attributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0;
}

OutputDirectory* directory_at(std::string prefix) {
    auto* directory = new (std::nothrow) OutputDirectory;
    if (directory == nullptr) return nullptr;
    try {
        directory->prefix = std::move(prefix);
    } catch (...) {
        delete directory;
        return nullptr;
    }
    return directory;
}

unsigned char upper(unsigned char c) { return c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c; }

bool equals_ignoring_case(const char* text, std::size_t length, const char* upper_text) {
    if (std::strlen(upper_text) != length) return false;
    for (std::size_t i = 0; i < length; ++i) {
        if (upper(static_cast<unsigned char>(text[i])) != static_cast<unsigned char>(upper_text[i])) return false;
    }
    return true;
}

// The devices that every directory holds: CON, PRN, AUX, NUL, CONIN$,
// CONOUT$, and COM and LPT with a digit from 1 to 9 (or the superscripts
// 1, 2, 3 of code page 1252), whatever follows the first dot and whatever
// spaces end the part before it.
bool is_device_name(const char* name) {
    std::size_t length = 0;
    while (name[length] != '\0' && name[length] != '.') ++length;
    while (length > 0 && name[length - 1] == ' ') --length;
    for (const char* device : {"CON", "PRN", "AUX", "NUL", "CONIN$", "CONOUT$"}) {
        if (equals_ignoring_case(name, length, device)) return true;
    }
    if (length != 4 || !(equals_ignoring_case(name, 3, "COM") || equals_ignoring_case(name, 3, "LPT"))) return false;
    const auto digit = static_cast<unsigned char>(name[3]);
    return (digit >= '1' && digit <= '9') || digit == 0xB9 || digit == 0xB2 || digit == 0xB3;
}

// Opens `path` for writing as a new file, or the existing regular file there;
// INVALID_HANDLE_VALUE when it exists and is anything else, is read-only
// (Windows refuses that itself, but not every emulation does), or is
// `reading`.
HANDLE open_handle(const std::string& path, bool existing, File* reading) {
    constexpr DWORD share = FILE_SHARE_READ | FILE_SHARE_WRITE;
    if (!existing)
        return CreateFileA(path.c_str(), GENERIC_WRITE, share, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    const HANDLE handle = CreateFileA(path.c_str(), GENERIC_WRITE, share, nullptr, OPEN_EXISTING,
                                      FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (handle == INVALID_HANDLE_VALUE) return handle;
    BY_HANDLE_FILE_INFORMATION information{};
    bool usable = GetFileType(handle) == FILE_TYPE_DISK && GetFileInformationByHandle(handle, &information) &&
                  (information.dwFileAttributes &
                   (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_READONLY)) == 0;
    if (usable && reading != nullptr) {
        FileIdentity identity;
        usable = file_identity(reading, identity) && !(win32::identity_of(information) == identity);
    }
    // Emptied only now that it is known to be a regular file other than the
    // one being read; it stays whole when that fails.
    if (!usable || !SetEndOfFile(handle)) {
        CloseHandle(handle);
        return INVALID_HANDLE_VALUE;
    }
    return handle;
}

}  // namespace

OutputDirectory* open_output_directory(const char* path) {
    std::string prefix(path);
    if (!prefix.empty() && prefix.back() != '\\') prefix.push_back('\\');
    const DWORD attributes = GetFileAttributesA(prefix.empty() ? "." : prefix.c_str());
    if (attributes == no_attributes || (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) return nullptr;
    return directory_at(std::move(prefix));
}

OutputDirectory* open_output_subdirectory(OutputDirectory* parent, const char* name, bool create) {
    const std::string path = parent->prefix + name;
    DWORD attributes = GetFileAttributesA(path.c_str());
    // Only a name that nothing has is created.
    if (attributes == no_attributes && create) {
        const DWORD error = GetLastError();
        if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND) {
            CreateDirectoryA(path.c_str(), nullptr);
            attributes = GetFileAttributesA(path.c_str());
        }
    }
    if (!is_plain_directory(attributes)) return nullptr;
    return directory_at(path + "\\");
}

void close_output_directory(OutputDirectory* directory) { delete directory; }

bool creatable_name(const char* name) {
    if (std::strcmp(name, ".") == 0) return true;
    for (const char* p = name; *p != '\0'; ++p) {
        const auto c = static_cast<unsigned char>(*p);
        if (c < 0x20 || std::strchr("<>:\"/\\|?*", c) != nullptr) return false;
    }
    // Windows drops a final dot or space, so the file would get another name.
    const std::size_t length = std::strlen(name);
    if (length == 0 || name[length - 1] == '.' || name[length - 1] == ' ') return false;
    return !is_device_name(name);
}

OutputKind output_kind(OutputDirectory* directory, const char* name) {
    const DWORD attributes = GetFileAttributesA((directory->prefix + name).c_str());
    if (attributes == no_attributes) return OutputKind::Absent;
    if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) return OutputKind::Link;
    if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) return OutputKind::Other;
    return OutputKind::RegularFile;
}

File* open_output_file(OutputDirectory* directory, const char* name, bool replace, File* reading) {
    if (!creatable_name(name)) return nullptr;
    const std::string path = directory->prefix + name;
    HANDLE handle = INVALID_HANDLE_VALUE;
    switch (output_kind(directory, name)) {
        case OutputKind::Absent:
            handle = open_handle(path, false, reading);
            break;
        case OutputKind::RegularFile:
            if (replace) handle = open_handle(path, true, reading);
            break;
        case OutputKind::Link: {
            if (!replace) break;
            // The link goes, not what it leads to; a link to a directory is
            // removed as a directory.
            const DWORD attributes = GetFileAttributesA(path.c_str());
            const bool removed = (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0 ? RemoveDirectoryA(path.c_str())
                                                                               : DeleteFileA(path.c_str());
            if (removed) handle = open_handle(path, false, reading);
            break;
        }
        case OutputKind::Other:
            break;
    }
    if (handle == INVALID_HANDLE_VALUE) return nullptr;
    const int descriptor = _open_osfhandle(reinterpret_cast<intptr_t>(handle), _O_WRONLY | _O_BINARY);
    if (descriptor < 0) {
        CloseHandle(handle);
        return nullptr;
    }
    std::FILE* stream = _fdopen(descriptor, "wb");
    if (stream == nullptr) {
        _close(descriptor);
        return nullptr;
    }
    return win32::adopt_stream(stream, true);
}

}  // namespace platform
