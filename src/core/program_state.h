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

// The directories of the last output file below the destination, each open
// inside the one before it (the first inside the destination): kept for the
// next output that shares them, so that a run opens each directory it
// enters once rather than once per file. A level is at least one character
// and a separator of a name of at most 259 characters.
struct OutputLevels {
    std::array<platform::OutputDirectory*, path_room / 2> directories{};
    std::array<char, path_room> names{};  // each level's name, ended by '\0'
    std::array<std::uint16_t, path_room / 2> name_starts{};
    std::int32_t count = 0;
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

    // The archive that a reading command reads.
    std::array<char, path_room> archive_path{};
    platform::File* archive_file = nullptr;  // lent by the visit that owns it
    platform::FileTimes archive_times;
    bool archive_times_known = false;  // false when the archive's status could not be read

    // Extraction.
    std::array<char, path_room> output_name{};
    std::array<char, path_room> creation_path{};
    // `extract_dir`, opened at the first file written and kept for the run.
    platform::OutputDirectory* output_destination = nullptr;
    OutputLevels output_levels;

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

// Closes the output directories that an extraction keeps open for the run
// and puts `state` back as it was before the run. Every file is closed by
// its owner: the archive a visit reads (`archive_file` only borrows it), an
// update's files by its update record.
void reset_state();
