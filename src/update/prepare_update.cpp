// Before an update writes anything: the archive's and the temporary
// archive's paths, the temporary archive claimed, the old archive opened and
// recognized.

#include "update/prepare_update.h"

#include <cstring>
#include <optional>

#include "core/ascii_text.h"
#include "core/console.h"
#include "core/exit_codes.h"
#include "core/run_end.h"
#include "core/program_state.h"
#include "pak/reader.h"
#include "platform/owned_handles.h"
#include "platform/platform.h"
#include "read/reader_outcomes.h"
#include "update/update_refusals.h"

namespace {

constexpr char temp_file_name[] = "Ondrell.tmp";
constexpr char default_extension[] = ".pak";

[[noreturn]] void refuse_long_archive_path() {
    print_text("\nThe path of the archive is longer than 259 characters, the most a path may have.");
    fatal(ExitCode::BadCommandOrSwitch);
}

bool has_extension(const char* name) {
    const char* last_dot = std::strrchr(name, '.');
    const char* last_backslash = std::strrchr(name, '\\');
    return last_dot != nullptr && (last_backslash == nullptr || last_dot > last_backslash);
}

// Joins `directory` and `name` into `path`.
void join(std::array<char, path_room>& path, const char* directory, std::size_t directory_len, const char* name) {
    const std::size_t name_len = std::strlen(name);
    if (directory_len + name_len >= path.size()) refuse_long_archive_path();
    std::memcpy(path.data(), directory, directory_len);
    std::memcpy(path.data() + directory_len, name, name_len + 1);
}

void derive_paths(NewArchive& archive) {
    char* arg = state.archive_arg.data();
    const char* last_backslash = std::strrchr(arg, '\\');
    const char* directory = state.cur_dir.data();
    std::size_t directory_len = static_cast<std::size_t>(state.cur_dir_len);
    const char* name = arg;
    if (last_backslash != nullptr) {
        directory = arg;
        directory_len = static_cast<std::size_t>(last_backslash - arg + 1);
        name = last_backslash + 1;
    }
    // Copied first: `name` points into the argument, which may still grow.
    join(archive.path, directory, directory_len, name);
    join(archive.temp_path, directory, directory_len, temp_file_name);
    if (has_extension(arg)) return;

    const std::size_t arg_len = std::strlen(arg);
    const std::size_t path_len = std::strlen(archive.path.data());
    const std::size_t extension_len = sizeof default_extension - 1;
    if (arg_len + extension_len >= state.archive_arg.size() || path_len + extension_len >= archive.path.size())
        refuse_long_archive_path();
    std::memcpy(arg + arg_len, default_extension, extension_len + 1);
    std::memcpy(archive.path.data() + path_len, default_extension, extension_len + 1);
}

// An archive reached through a symbolic link is updated where the link
// leads, so that the link stays a link: the temporary archive goes beside
// the target, on its file system.
void follow_archive_link(NewArchive& archive) {
    char target[path_room];
    const platform::LinkTarget found = platform::link_target(archive.path.data(), target, sizeof target);
    if (found == platform::LinkTarget::None) return;
    if (found == platform::LinkTarget::Unusable) {
        print_oem("\nThe archive '%s' is a link whose target the program cannot name.", state.archive_arg.data());
        fatal(ExitCode::UpdateFailed);
    }
    const char* last_backslash = std::strrchr(target, '\\');
    const std::size_t directory_len =
        last_backslash != nullptr ? static_cast<std::size_t>(last_backslash - target + 1) : 0;
    join(archive.temp_path, target, directory_len, temp_file_name);
    join(archive.path, target, std::strlen(target), "");
}

// True when a file of the archive's very name exists (a search would also
// match other names if the archive's name held a wildcard), or a FIFO or
// device, which is never read. Such an archive would be replaced by one
// that lacks its entries; the update stops instead.
bool archive_name_taken(const char* path) {
    platform::PathStatus status;
    if (platform::path_status(path, status) && status.kind == platform::FileKind::Other) return true;
    const char* last_backslash = std::strrchr(path, '\\');
    const char* name = last_backslash != nullptr ? last_backslash + 1 : path;
    platform::FindRecord record;
    const platform::OwnedSearch search(platform::find_first(path, record));
    if (!search) return false;
    bool exists = false;
    do {
        exists = exists || (!record.is_directory && equal_ignoring_case(record.name, name));
    } while (platform::find_next(search.get(), record));
    return exists;
}

// The temporary archive is claimed before the old archive is read: a run
// that had to wait for another update of the directory reads the archive as
// that run left it, and no update is lost.
void claim_temp_file(NewArchive& archive) {
    platform::TempClaim outcome = platform::TempClaim::Failed;
    archive.temp_file.reset(platform::claim_temp_file(archive.temp_path.data(), archive.path.data(), outcome));
    if (outcome == platform::TempClaim::IsArchive) {
        print_oem("\nThe archive '%s' is the temporary file of its directory.", state.archive_arg.data());
        fatal(ExitCode::TempFileError);
    }
    if (archive.temp_file == nullptr) fatal(ExitCode::TempFileError);
}

std::optional<ArchiveReader> open_old_archive(const NewArchive& archive, platform::OwnedFile& old_file) {
    const char* path = archive.path.data();
    old_file.reset(platform::file_open(path, platform::FileMode::Read));
    if (!old_file) {
        if (archive_name_taken(path)) abandon_update("\nCouldn't open the archive '%s'.", path, ExitCode::ReadError);
        return std::nullopt;
    }
    // The name may have come to lead to the temporary file (an archive named
    // like it, or a link to it): it is never read as the old archive.
    platform::FileIdentity old_identity;
    platform::FileIdentity temp_identity;
    if (!platform::file_identity(old_file.get(), old_identity) ||
        !platform::file_identity(archive.temp_file.get(), temp_identity) || old_identity == temp_identity)
        abandon_update("\nThe archive '%s' is the temporary file of its directory.", state.archive_arg.data(),
                       ExitCode::TempFileError);
    ArchiveReader reader(old_file.get());
    const Recognition recognition = reader.recognize_archive();
    if (recognition == Recognition::TooManyEntries) refuse_too_many_entries();
    if (!report_recognition(recognition, path)) abandon_update("", ExitCode::ArchiveNotRecognized);
    return reader;
}

}  // namespace

std::optional<ArchiveReader> prepare_update(NewArchive& archive, platform::OwnedFile& old_file) {
    derive_paths(archive);
    follow_archive_link(archive);
    claim_temp_file(archive);
    std::optional<ArchiveReader> old_archive = open_old_archive(archive, old_file);
    archive.entry_count = 0;
    return old_archive;
}
