// The temporary archive: created fresh and held open without sharing write
// access for as long as the run needs it. Another run that probes the file
// for writing meets a sharing violation while it is held; a file that opens
// for writing is held by nobody (left by a run that ended without handing
// it over) and is deleted through that very handle, so that no other file
// can take its place in between.

#include <fcntl.h>
#include <io.h>

#include <cstdio>
#include <string>

#include "platform/platform.h"
#include "platform/win32/file_streams.h"
#include "platform/win32/windows_api.h"

#include <aclapi.h>

namespace platform {

namespace {

// How long a run waits between two looks at a temporary archive that
// another run holds.
constexpr DWORD wait_ms = 50;

struct Claim {
    HANDLE hold = INVALID_HANDLE_VALUE;  // keeps the share mode while the stream is closed
    std::string path;
};

Claim claim;
CRITICAL_SECTION claim_guard;
bool guard_ready = false;

// Read and write for this run; others may read it and rename or delete it
// (the rename is this run's own), but never open it for writing.
constexpr DWORD held_sharing = FILE_SHARE_READ | FILE_SHARE_DELETE;

enum class Step { Held, Again, Failed, IsKept };

bool delete_through(HANDLE handle) {
    FILE_DISPOSITION_INFO disposition{};
    disposition.DeleteFile = TRUE;
    return SetFileInformationByHandle(handle, FileDispositionInfo, &disposition, sizeof disposition) != 0;
}

// True when `keep` names the file open as `held`. Looked at only once the
// file is held, since a run that was waited for may have replaced it.
bool is_kept(const char* keep, const BY_HANDLE_FILE_INFORMATION& held) {
    PathStatus kept;
    return keep != nullptr && path_status(keep, kept) && kept.identity == win32::identity_of(held);
}

Step take_once(const char* path, const char* keep, HANDLE& handle) {
    // WRITE_DAC: the new archive takes the old one's ACL through this handle.
    handle = CreateFileA(path, GENERIC_READ | GENERIC_WRITE | WRITE_DAC, held_sharing, nullptr, CREATE_NEW,
                         FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (handle != INVALID_HANDLE_VALUE) return Step::Held;
    if (GetLastError() != ERROR_FILE_EXISTS && GetLastError() != ERROR_ALREADY_EXISTS) return Step::Failed;
    const DWORD attributes = GetFileAttributesA(path);
    if (attributes == INVALID_FILE_ATTRIBUTES) return Step::Again;
    if ((attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) != 0) return Step::Failed;
    const HANDLE existing = CreateFileA(path, GENERIC_READ | GENERIC_WRITE | DELETE, held_sharing, nullptr,
                                        OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (existing == INVALID_HANDLE_VALUE) {
        const DWORD error = GetLastError();
        if (error == ERROR_SHARING_VIOLATION) {
            Sleep(wait_ms);  // another run holds it
            return Step::Again;
        }
        return error == ERROR_FILE_NOT_FOUND ? Step::Again : Step::Failed;
    }
    BY_HANDLE_FILE_INFORMATION information{};
    Step step = Step::Again;
    if (!GetFileInformationByHandle(existing, &information) || GetFileType(existing) != FILE_TYPE_DISK)
        step = Step::Failed;
    else if (is_kept(keep, information))
        step = Step::IsKept;
    else if (!delete_through(existing))
        step = Step::Failed;
    CloseHandle(existing);
    return step;
}

void release() {
    if (claim.hold != INVALID_HANDLE_VALUE) CloseHandle(claim.hold);
    claim = Claim{};
}

// What the claimed name leads to now: Held while it is the claimed file,
// Again where it is gone or another program has put a file of its own there
// (an extraction replaces files by renaming over them; the claim shares
// deletion, so that rename goes through), Failed where that cannot be told.
Step check_name() {
    BY_HANDLE_FILE_INFORMATION held{};
    if (!GetFileInformationByHandle(claim.hold, &held)) return Step::Failed;
    const HANDLE named = CreateFileA(claim.path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                     nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT,
                                     nullptr);
    if (named == INVALID_HANDLE_VALUE) {
        const DWORD error = GetLastError();
        return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND ? Step::Again : Step::Failed;
    }
    BY_HANDLE_FILE_INFORMATION information{};
    const bool known = GetFileInformationByHandle(named, &information) != 0;
    CloseHandle(named);
    if (!known) return Step::Failed;
    return win32::identity_of(information) == win32::identity_of(held) ? Step::Held : Step::Again;
}

}  // namespace

namespace win32 {

void end_temp_claim() {
    if (!guard_ready) return;
    EnterCriticalSection(&claim_guard);
    // The handle shares deletion: the file goes once the last handle closes.
    // Another program's file under the name is left alone.
    if (claim.hold != INVALID_HANDLE_VALUE && check_name() != Step::Again) DeleteFileA(claim.path.c_str());
    release();
    LeaveCriticalSection(&claim_guard);
}

}  // namespace win32

File* claim_temp_file(const char* path, const char* keep, TempClaim& outcome) {
    outcome = TempClaim::Failed;
    if (!guard_ready) {
        InitializeCriticalSection(&claim_guard);
        guard_ready = true;
    }
    if (claim.hold != INVALID_HANDLE_VALUE) return nullptr;
    HANDLE handle = INVALID_HANDLE_VALUE;
    Step step = Step::Again;
    while (step == Step::Again) step = take_once(path, keep, handle);
    if (step == Step::IsKept) outcome = TempClaim::IsArchive;
    if (step != Step::Held) return nullptr;

    HANDLE stream_handle = INVALID_HANDLE_VALUE;
    const HANDLE process = GetCurrentProcess();
    File* file = nullptr;
    if (DuplicateHandle(process, handle, process, &stream_handle, 0, FALSE, DUPLICATE_SAME_ACCESS)) {
        const int descriptor = _open_osfhandle(reinterpret_cast<intptr_t>(stream_handle), _O_BINARY);
        std::FILE* stream = descriptor >= 0 ? _fdopen(descriptor, "wb") : nullptr;
        if (stream != nullptr)
            file = win32::adopt_stream(stream, true);
        else if (descriptor >= 0)
            _close(descriptor);
        else
            CloseHandle(stream_handle);
    }
    EnterCriticalSection(&claim_guard);
    claim.hold = handle;
    claim.path = path;
    LeaveCriticalSection(&claim_guard);
    if (file == nullptr) {
        discard_temp();
        return nullptr;
    }
    outcome = TempClaim::Claimed;
    return file;
}

// The old archive's discretionary ACL, and whether it is protected from
// what the directory passes down, go to the new one. Where it cannot be
// read or set (a file system without ACLs, a right the run lacks), the new
// archive keeps the ACL it inherited: copied where it can be, as promised.
bool copy_permissions(File* temp, File* model) {
    if (model == nullptr) return true;
    PACL dacl = nullptr;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (GetSecurityInfo(win32::handle_of(model), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr, &dacl,
                        nullptr, &descriptor) != ERROR_SUCCESS)
        return true;
    SECURITY_DESCRIPTOR_CONTROL control = 0;
    DWORD revision = 0;
    if (dacl != nullptr && GetSecurityDescriptorControl(descriptor, &control, &revision)) {
        const SECURITY_INFORMATION what =
            DACL_SECURITY_INFORMATION | ((control & SE_DACL_PROTECTED) != 0 ? PROTECTED_DACL_SECURITY_INFORMATION
                                                                            : UNPROTECTED_DACL_SECURITY_INFORMATION);
        SetSecurityInfo(win32::handle_of(temp), SE_FILE_OBJECT, what, nullptr, nullptr, dacl, nullptr);
    }
    LocalFree(descriptor);
    return true;
}

bool put_temp_in_place(const char* to) {
    if (claim.hold == INVALID_HANDLE_VALUE) return false;
    EnterCriticalSection(&claim_guard);
    // Only the file this run wrote may take the archive's name; the claim
    // ends where the name no longer leads to it.
    const Step named = check_name();
    const bool moved = named == Step::Held && rename_file(claim.path.c_str(), to);
    if (moved || named == Step::Again) release();
    LeaveCriticalSection(&claim_guard);
    return moved;
}

bool discard_temp() {
    if (claim.hold == INVALID_HANDLE_VALUE) return false;
    EnterCriticalSection(&claim_guard);
    // The handle shares deletion: the file goes once the last handle closes.
    // A file that another program put under the name is not this run's.
    const bool removed = check_name() == Step::Again || DeleteFileA(claim.path.c_str()) != 0;
    if (removed) release();
    LeaveCriticalSection(&claim_guard);
    return removed;
}

}  // namespace platform
