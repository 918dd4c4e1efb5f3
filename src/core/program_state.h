// The one record that holds all working state of a run.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>

#include "core/string_pool.h"
#include "platform/platform.h"

constexpr std::size_t path_room = 260;        // 259 characters and the terminator
constexpr std::size_t short_path_room = 256;  // extract_dir and stored names
constexpr std::int32_t table_slots = 65600;

struct Options {
    bool assume_yes = false;
    bool recurse = false;
    bool overwrite = false;
    std::int32_t level = 0;
    std::array<char, path_room> inner_path{};
    std::int32_t inner_path_len = 0;
    // Switches beyond those above, each opt-in.
    bool wildcards = false;       // "-w": entry masks are patterns with '*' and '?'
    bool telling_status = false;  // "-s": problems reported on lines end the run non-zero
    bool detailed_list = false;   // "-v": "l" shows packed sizes, ratios, methods and totals
};

// Why a selected file is not stored although it was found.
enum class NameRefusal : std::uint8_t {
    None,
    NotExact,  // its stored name has a character without an exact form in the OEM code page
    Taken,     // an earlier file of the run has the same stored name, ignoring case
    Unreadable,  // a directory that a mask leads into but the run may not read: its files are missing
};

struct ProgramState {
    Options options;

    // Paths.
    std::array<char, path_room + 1> cur_dir{};
    std::int32_t cur_dir_len = 0;
    std::array<char, path_room> archive_arg{};
    std::array<char, short_path_room> extract_dir{};
    // The first argument that reached the internal form with a best fit or
    // '?' in place of a character, or the list file and line (counted from 1)
    // of the first such line: an update refuses to select or store by them.
    const char* inexact_argument = nullptr;
    const char* inexact_list_file = nullptr;
    std::int32_t inexact_list_line = 0;

    // Masks.
    std::array<const char*, table_slots> mask_list{};
    std::int32_t mask_count = 0;
    StringPool string_pool;

    // File selection for an update.
    std::array<const char*, table_slots> selection_list{};
    std::int32_t selection_count = 0;
    std::array<std::uint32_t, table_slots> selection_sizes{};
    StringPool selection_pool;
    // Slot i: why selected file i is not stored, decided before anything is
    // written; such a file gets its line but no entry, and a move keeps it.
    std::array<NameRefusal, table_slots> selection_refusals{};

    // Archive rebuild.
    std::array<char, path_room> archive_path{};
    std::array<char, path_room> temp_path{};
    platform::File* temp_file = nullptr;
    std::int32_t temp_entry_count = 0;  // blocks written to the temporary archive
    std::array<std::uint32_t, table_slots> block_offsets{};
    // Which selected files were stored by the rebuild (a file that failed to
    // open has no entry); a move removes only these.
    std::array<bool, table_slots> selection_stored{};
    // What each stored file was when it had been read (one per selected
    // file), so that a move removes it only while it is still that file.
    std::unique_ptr<platform::FileStamp[]> selection_stamps;
    // The names that drop old entries, as indices into `selection_list`
    // sorted by stored name (ASCII letters folded), so that each old entry
    // is judged by a binary search rather than against every name.
    std::array<std::int32_t, table_slots> drop_index{};
    std::int32_t drop_index_count = 0;

    // The archive being read (an update's old archive included).
    platform::File* archive_file = nullptr;
    platform::FileTimes archive_times;
    bool archive_times_known = false;  // false when the archive's status could not be read

    // Extraction.
    std::array<char, path_room> output_name{};
    std::array<char, path_room> creation_path{};
    platform::OutputFile* output_file = nullptr;  // being written under its temporary name
    // `extract_dir`, opened at the first file written and kept for the run.
    platform::OutputDirectory* output_destination = nullptr;

    // Console.
    std::array<char, path_room> oem_scratch{};

    // Problems reported on their lines (core/run_problems.h).
    bool data_damaged = false;
    bool something_refused = false;
    // The answer "never" to the overwrite question: the existing files that
    // extraction keeps from then on are kept by the user's choice.
    bool overwrite_refused_by_answer = false;
    // The masks the user gave (command line and list files); 0 when the
    // run took the default "*". Which of them selected something.
    std::int32_t user_mask_count = 0;
    std::int32_t unused_mask_count = 0;
    std::array<bool, table_slots> mask_used{};
};

extern ProgramState state;

// Closes the files and the search that a run left open (a run that `fatal`
// stopped leaves them) and puts `state` back as it was before the run.
void reset_state();
