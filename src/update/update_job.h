// What one update works on, from the files it selects to the new archive in
// the old one's place. `rebuild_archive` makes it and hands each step the
// parts that the step reads and writes; the run record keeps only what the
// whole run needs.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>

#include "core/program_state.h"
#include "core/string_pool.h"
#include "platform/owned_handles.h"
#include "platform/platform.h"

// Why a selected file is not stored although it was found.
enum class NameRefusal : std::uint8_t {
    None,
    NotExact,    // its stored name has a character without an exact form in the OEM code page
    Taken,       // an earlier file of the run has the same stored name, ignoring case
    Unreadable,  // a directory that a mask leads into but the run may not read: its files are missing
};

// How a selected path is named inside the archive: a path that begins with
// the current directory `cur_dir` is stored as `inner_path` (of -ap)
// followed by the rest of the path.
struct StoredNaming {
    const char* cur_dir = "";
    std::size_t cur_dir_len = 0;
    const char* inner_path = "";
    std::size_t inner_path_len = 0;
};

// The files an update adds, in the order their search found them, and what
// the rebuild made of each.
struct SelectedFiles {
    StoredNaming naming;
    std::array<const char*, table_slots> paths{};
    std::int32_t count = 0;
    // The most files that fit beside the old archive's entries. The files
    // found past it are counted, but neither their paths nor anything else
    // of them is kept: the update is refused before anything reads them.
    std::int32_t room = table_slots;
    // The sizes the search gave; a file stored shorter has the length read.
    std::array<std::uint32_t, table_slots> sizes{};
    StringPool pool;  // holds the paths
    // Slot i: why file i is not stored, decided before anything is written;
    // such a file gets its line but no entry, and a move keeps it.
    std::array<NameRefusal, table_slots> refusals{};
    // Which files were stored (a file that failed to open has no entry); a
    // move removes only these.
    std::array<bool, table_slots> stored{};
    // What each stored file was when it had been read (one per file), so
    // that a move removes it only while it is still that file; kept by a
    // move only.
    std::unique_ptr<platform::FileStamp[]> stamps;
};

// The names that drop old entries, as indices into `names` sorted by stored
// name (ASCII letters folded), so that each old entry is judged by a binary
// search rather than against every name.
struct DropIndex {
    StoredNaming naming;
    const char* const* names = nullptr;  // the selected paths, or the masks of a delete
    std::int32_t name_count = 0;
    // A delete with -w: the names are patterns, each tried on every entry.
    bool patterns = false;
    std::array<std::int32_t, table_slots> order{};
    std::int32_t count = 0;
};

// Removes the temporary archive that this run claimed, unless it was put in
// the archive's place, when the update ends, also when `fatal` unwinds it.
struct TempArchiveClaim {
    TempArchiveClaim() = default;
    TempArchiveClaim(const TempArchiveClaim&) = delete;
    TempArchiveClaim& operator=(const TempArchiveClaim&) = delete;
    ~TempArchiveClaim() { platform::discard_temp(); }
};

// The new archive, written into the temporary archive beside the archive
// that it replaces.
struct NewArchive {
    std::array<char, path_room> path{};       // the archive updated, which the new one replaces
    std::array<char, path_room> temp_path{};  // "Ondrell.tmp" in the archive's directory
    TempArchiveClaim claim;                   // before the file: the file is closed first
    platform::OwnedFile temp_file;
    std::int32_t entry_count = 0;  // blocks written to the temporary archive, new or copied
    // Slot i: the offset of selected file i's block; slot (selection count +
    // e): the new offset of old entry e, counting every old entry.
    std::array<std::uint32_t, table_slots> block_offsets{};
};

struct UpdateJob {
    // A delete: the masks name the old entries to drop, and no file is added.
    bool deletes = false;
    // The archive as it was, read for its surviving blocks; none when there
    // is no old archive.
    platform::OwnedFile old_file;
    SelectedFiles selection;
    DropIndex drops;
    NewArchive archive;
};
