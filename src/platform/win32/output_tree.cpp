// The extraction's output tree on Windows: every level below the destination
// is checked to be a plain directory (no reparse point: a symbolic link or
// junction) and held open, so that it can be neither renamed nor removed
// while it is used, and a name the system would change or take for a device
// is never handed to it.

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
    // A level below the destination, held without delete sharing so that
    // nobody swaps it for a reparse point while the run uses it.
    HANDLE hold = INVALID_HANDLE_VALUE;
};

namespace {

constexpr DWORD no_attributes = INVALID_FILE_ATTRIBUTES;

bool is_plain_directory(DWORD attributes) {
    return attributes != no_attributes && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0 &&
           (attributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0;
}

OutputDirectory* directory_at(std::string prefix, HANDLE hold = INVALID_HANDLE_VALUE) {
    auto* directory = new (std::nothrow) OutputDirectory;
    if (directory != nullptr) {
        try {
            directory->prefix = std::move(prefix);
            directory->hold = hold;
            return directory;
        } catch (...) {
            delete directory;
        }
    }
    if (hold != INVALID_HANDLE_VALUE) CloseHandle(hold);
    return nullptr;
}

// Opens the directory `path` itself (never what a reparse point leads to)
// without delete sharing: INVALID_HANDLE_VALUE unless it is a plain directory.
HANDLE hold_plain_directory(const std::string& path) {
    const HANDLE handle =
        CreateFileA(path.c_str(), FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                    FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (handle == INVALID_HANDLE_VALUE) return handle;
    BY_HANDLE_FILE_INFORMATION information{};
    if (GetFileInformationByHandle(handle, &information) && is_plain_directory(information.dwFileAttributes))
        return handle;
    CloseHandle(handle);
    return INVALID_HANDLE_VALUE;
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

// The temporary name of each directory, and the one for an output that has
// that very name.
constexpr const char* temp_name = "Ondrell-x.tmp";
constexpr const char* other_temp_name = "Ondrell-y.tmp";
// A file this program writes carries the temporary attribute until it is
// complete, so that a file of the temporary name is known as one it left.
constexpr DWORD mark_attribute = FILE_ATTRIBUTE_TEMPORARY;
// What a replaced file's attributes give to its replacement.
constexpr DWORD kept_attributes =
    FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_NOT_CONTENT_INDEXED;
// Read, write and delete for this run; others may read it and rename or
// delete it (the rename is this run's own), but never open it for writing:
// a run that meets a sharing violation there knows it is being written.
constexpr DWORD held_sharing = FILE_SHARE_READ | FILE_SHARE_DELETE;
constexpr DWORD held_access = GENERIC_READ | GENERIC_WRITE | DELETE;
// How long a run waits between two looks at a temporary file that another
// run is writing, and how often a name that other runs keep taking is tried.
constexpr DWORD wait_ms = 20;
constexpr int most_tries = 3000;

enum class Step { Held, Again, Failed };

bool delete_through(HANDLE handle) {
    FILE_DISPOSITION_INFO disposition{};
    disposition.DeleteFile = TRUE;
    return SetFileInformationByHandle(handle, FileDispositionInfo, &disposition, sizeof disposition) != 0;
}

// One try at holding the temporary file `temp`: a new file, or one that an
// interrupted run left (marked, one link, held by nobody), which is deleted
// through the handle that proves nobody holds it, for the next try.
Step take_temp_once(const std::string& temp, HANDLE& handle) {
    handle = CreateFileA(temp.c_str(), held_access, held_sharing, nullptr, CREATE_NEW,
                         mark_attribute | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (handle != INVALID_HANDLE_VALUE) return Step::Held;
    if (GetLastError() != ERROR_FILE_EXISTS && GetLastError() != ERROR_ALREADY_EXISTS) return Step::Failed;
    const DWORD attributes = GetFileAttributesA(temp.c_str());
    if (attributes == no_attributes) return Step::Again;
    if ((attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) != 0 ||
        (attributes & mark_attribute) == 0)
        return Step::Failed;  // the user's: left alone
    const HANDLE existing = CreateFileA(temp.c_str(), held_access, held_sharing, nullptr, OPEN_EXISTING,
                                        FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (existing == INVALID_HANDLE_VALUE) {
        const DWORD error = GetLastError();
        if (error == ERROR_SHARING_VIOLATION) {
            Sleep(wait_ms);  // another run is writing it
            return Step::Again;
        }
        return error == ERROR_FILE_NOT_FOUND ? Step::Again : Step::Failed;
    }
    BY_HANDLE_FILE_INFORMATION information{};
    const bool left = GetFileInformationByHandle(existing, &information) && GetFileType(existing) == FILE_TYPE_DISK &&
                      information.nNumberOfLinks == 1 && (information.dwFileAttributes & mark_attribute) != 0;
    const Step step = left && delete_through(existing) ? Step::Again : Step::Failed;
    CloseHandle(existing);
    return step;
}

File* stream_on(HANDLE handle) {
    HANDLE stream_handle = INVALID_HANDLE_VALUE;
    const HANDLE process = GetCurrentProcess();
    if (!DuplicateHandle(process, handle, process, &stream_handle, 0, FALSE, DUPLICATE_SAME_ACCESS)) return nullptr;
    const int descriptor = _open_osfhandle(reinterpret_cast<intptr_t>(stream_handle), _O_BINARY);
    if (descriptor < 0) {
        CloseHandle(stream_handle);
        return nullptr;
    }
    std::FILE* stream = _fdopen(descriptor, "wb");
    if (stream == nullptr) {
        _close(descriptor);
        return nullptr;
    }
    return win32::adopt_stream(stream, true);
}

}  // namespace

OutputDirectory* open_output_directory(const char* path, bool) {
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
    const HANDLE hold = hold_plain_directory(path);
    if (hold == INVALID_HANDLE_VALUE) return nullptr;
    return directory_at(path + "\\", hold);
}

void close_output_directory(OutputDirectory* directory) {
    if (directory == nullptr) return;
    if (directory->hold != INVALID_HANDLE_VALUE) CloseHandle(directory->hold);
    delete directory;
}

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

struct OutputFile {
    File* file = nullptr;
    HANDLE hold = INVALID_HANDLE_VALUE;  // keeps the share mode while the stream is closed
    std::string temp;
    std::string path;
    bool keep_existing = true;  // the name was free: what takes it meanwhile is never replaced
    DWORD attributes = FILE_ATTRIBUTE_ARCHIVE;
};

namespace {

// Deletes the temporary file (it goes once the last handle closes) and lets
// `output` go.
void drop_output(OutputFile* output) {
    if (output->file != nullptr) file_close(output->file);
    if (output->hold != INVALID_HANDLE_VALUE) {
        delete_through(output->hold);
        CloseHandle(output->hold);
    }
    delete output;
}

}  // namespace

OutputFile* begin_output_file(OutputDirectory* directory, const char* name, bool replace, File* reading) {
    if (!creatable_name(name)) return nullptr;
    auto* output = new (std::nothrow) OutputFile;
    if (output == nullptr) return nullptr;
    output->path = directory->prefix + name;
    output->temp = directory->prefix + (_stricmp(name, temp_name) == 0 ? other_temp_name : temp_name);
    if (replace) {
        switch (output_kind(directory, name)) {
            case OutputKind::Absent:
                break;
            case OutputKind::RegularFile: {
                // Read-only files and the archive being read are never replaced.
                const HANDLE handle = CreateFileA(output->path.c_str(), FILE_READ_ATTRIBUTES,
                                                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                                  OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
                BY_HANDLE_FILE_INFORMATION information{};
                bool usable = handle != INVALID_HANDLE_VALUE && GetFileInformationByHandle(handle, &information) &&
                              (information.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT |
                                                               FILE_ATTRIBUTE_READONLY)) == 0;
                if (usable && reading != nullptr) {
                    FileIdentity identity;
                    usable = file_identity(reading, identity) && !(win32::identity_of(information) == identity);
                }
                if (handle != INVALID_HANDLE_VALUE) CloseHandle(handle);
                if (!usable) {
                    delete output;
                    return nullptr;
                }
                output->keep_existing = false;
                output->attributes = information.dwFileAttributes & kept_attributes;
                if (output->attributes == 0) output->attributes = FILE_ATTRIBUTE_NORMAL;
                break;
            }
            case OutputKind::Link: {
                // The link goes, not what it leads to; a link to a directory
                // is removed as a directory, since a file cannot replace it.
                const DWORD attributes = GetFileAttributesA(output->path.c_str());
                const bool removed = (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0
                                         ? RemoveDirectoryA(output->path.c_str())
                                         : DeleteFileA(output->path.c_str());
                if (!removed) {
                    delete output;
                    return nullptr;
                }
                break;
            }
            case OutputKind::Other:
                delete output;
                return nullptr;
        }
    }
    Step step = Step::Again;
    for (int tries = 0; step == Step::Again && tries < most_tries; ++tries)
        step = take_temp_once(output->temp, output->hold);
    if (step != Step::Held) {
        output->hold = INVALID_HANDLE_VALUE;
        delete output;
        return nullptr;
    }
    output->file = stream_on(output->hold);
    if (output->file == nullptr) {
        drop_output(output);
        return nullptr;
    }
    return output;
}

File* output_stream(OutputFile* output) { return output->file; }

OutputEnd finish_output_file(OutputFile* output) {
    File* file = output->file;
    const bool written = !file_error(file);
    output->file = nullptr;
    // Closing writes out what is still buffered.
    if (!file_close(file) || !written) {
        drop_output(output);
        return OutputEnd::WriteFailed;
    }
    // The mark goes and the replaced file's attributes come (times of zero
    // are left as they are).
    FILE_BASIC_INFO basic{};
    basic.FileAttributes = output->attributes;
    const DWORD flags = output->keep_existing ? 0 : MOVEFILE_REPLACE_EXISTING;
    if (!SetFileInformationByHandle(output->hold, FileBasicInfo, &basic, sizeof basic) ||
        !MoveFileExA(output->temp.c_str(), output->path.c_str(), flags)) {
        drop_output(output);
        return OutputEnd::NotPlaced;
    }
    CloseHandle(output->hold);
    delete output;
    return OutputEnd::Placed;
}

void discard_output_file(OutputFile* output) {
    if (output != nullptr) drop_output(output);
}

}  // namespace platform
