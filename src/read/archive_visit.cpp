#include "read/archive_visit.h"

#include <cstring>

#include "core/console.h"
#include "core/exit_codes.h"
#include "core/program_state.h"
#include "pak/reader.h"
#include "read/reader_outcomes.h"

namespace {

// Keeps the archive argument up to and including its last backslash.
void cut_archive_arg_to_directory() {
    char* arg = state.archive_arg.data();
    char* last_backslash = std::strrchr(arg, '\\');
    if (last_backslash == nullptr)
        arg[0] = '\0';
    else
        last_backslash[1] = '\0';
}

void visit_one_archive(const ReadCommand& command, const char* found_name) {
    const std::size_t directory_length = std::strlen(state.archive_arg.data());
    const std::size_t name_length = std::strlen(found_name);
    if (directory_length + name_length >= path_room) {
        print_oem("Couldn't open specified Mirvak's PAK-archive '%s'!\n", found_name);
        return;
    }
    std::memcpy(state.archive_path.data(), state.archive_arg.data(), directory_length);
    std::memcpy(state.archive_path.data() + directory_length, found_name, name_length + 1);

    state.archive_file = platform::file_open(state.archive_path.data(), platform::FileMode::Read);
    if (state.archive_file == nullptr) {
        print_oem("Couldn't open specified Mirvak's PAK-archive '%s'!\n", state.archive_path.data());
        return;
    }
    state.archive_times_known = platform::file_times(state.archive_file, state.archive_times);

    ArchiveReader reader(state.archive_file);
    if (report_recognition(reader.recognize_archive(), state.archive_path.data())) {
        print_oem(command.heading, state.archive_path.data());
        bool crc_error = false;
        std::int32_t matched = 0;
        reader.rewind_directory();
        for (std::int32_t index = 0; index < reader.entry_count(); ++index) {
            const PakEntry entry = reader.next_entry();
            if (!entry_matches(entry.name.data(), state.mask_list.data(), state.mask_count)) continue;
            EntryData data;
            if (command.loads_data) {
                // The line shows while the entry is unpacked, before its outcome.
                print_progress(entry.name.data());
                data = reader.load_entry_data(entry);
                stop_run_if(data.stop);
                crc_error = crc_error || (command.reports_corruption && data.data_error.has_value());
            }
            command.per_entry_action(entry, data);
            reader.recycle(data);
            ++matched;
        }
        if (crc_error) print_text(message_table[static_cast<int>(ExitCode::ArchiveCorrupted)]);
        print_format("\nTotal files: %d\n\n", matched);
    }
    platform::file_close(state.archive_file);
    state.archive_file = nullptr;
}

}  // namespace

void visit_archives(const ReadCommand& command) {
    if (state.archive_search == nullptr) fatal(ExitCode::ArchiveNotFound);
    cut_archive_arg_to_directory();
    do {
        if (!state.archive_hit.is_directory) visit_one_archive(command, state.archive_hit.name);
        stop_if_console_failed();
    } while (platform::find_next(state.archive_search, state.archive_hit));
    platform::find_close(state.archive_search);
    state.archive_search = nullptr;
}
