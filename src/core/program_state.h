// The one record that holds all working state of a run.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>

#include "core/string_pool.h"
#include "pak/format.h"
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
};

// The entry under consideration, decoded from the directory.
struct CurrentEntry {
    std::int32_t name_len = 0;
    std::array<char, path_room> name{};  // ANSI, NUL-terminated
    std::int32_t size = 0;
    std::int32_t offset = 0;
};

struct ProgramState {
    Options options;

    // Paths and the archive search.
    std::array<char, path_room + 1> cur_dir{};
    std::int32_t cur_dir_len = 0;
    std::array<char, path_room> archive_arg{};
    platform::Search* archive_search = nullptr;
    platform::FindRecord archive_hit;
    std::array<char, short_path_room> extract_dir{};

    // Masks.
    std::array<const char*, table_slots> mask_list{};
    std::int32_t mask_count = 0;
    StringPool string_pool;

    // File selection for an update.
    std::array<const char*, table_slots> selection_list{};
    std::int32_t selection_count = 0;
    std::array<std::uint32_t, table_slots> selection_sizes{};
    StringPool selection_pool;

    // Archive rebuild.
    std::array<char, path_room> archive_path{};
    std::array<char, path_room> temp_path{};
    platform::File* temp_file = nullptr;
    PakHeader temp_header;
    std::array<std::uint32_t, table_slots> block_offsets{};
    bool have_old_archive = false;
    bool delete_mode = false;
    // Which selected files were stored by the rebuild (a file that failed to
    // open has no entry); a move removes only these.
    std::array<bool, table_slots> selection_stored{};
    // The names that drop old entries, as indices into `selection_list`
    // sorted by stored name (ASCII letters folded), so that each old entry
    // is judged by a binary search rather than against every name.
    std::array<std::int32_t, table_slots> drop_index{};
    std::int32_t drop_index_count = 0;

    // Archive reader.
    platform::File* archive_file = nullptr;
    std::int64_t archive_length = 0;
    std::uint32_t magic = 0;
    std::uint32_t reserved = 0;
    std::int32_t entry_count = 0;
    std::int32_t directory_start = 0;
    std::int32_t directory_size = 0;
    std::unique_ptr<std::uint8_t[]> directory_image;
    std::int32_t directory_cursor = 0;
    CurrentEntry current_entry;
    std::int32_t current_index = 0;  // the current entry's place in the directory
    // One flag per entry: its block shares bytes with the directory or with
    // an earlier entry's block. Found at the first load of an archive's data.
    std::unique_ptr<bool[]> shared_blocks;
    bool shared_blocks_known = false;

    // Data block codec.
    std::unique_ptr<std::uint8_t[]> data_buffer;
    std::unique_ptr<std::uint8_t[]> packed_buffer;
    std::uint32_t block_flag = 0;
    std::uint32_t packed_len = 0;
    std::int32_t data_error = 0;

    // Archive iteration.
    bool crc_error = false;
    platform::FileTimes archive_times;
    bool archive_times_known = false;  // false when the archive's status could not be read

    // Extraction.
    std::array<char, path_room> output_name{};
    std::array<char, path_room> creation_path{};
    platform::File* output_file = nullptr;
    // `extract_dir`, opened at the first file written and kept for the run.
    platform::OutputDirectory* output_destination = nullptr;

    // Console.
    std::array<char, path_room> oem_scratch{};
};

extern ProgramState state;

// Closes the files and the search that a run left open (a run that `fatal`
// stopped leaves them) and puts `state` back as it was before the run.
void reset_state();
