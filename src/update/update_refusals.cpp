#include "update/update_refusals.h"

#include "core/console.h"
#include "core/program_state.h"
#include "pak/format.h"
#include "platform/platform.h"
#include "update/stored_names.h"

namespace {

void close_and_remove_temp_file() {
    if (state.temp_file != nullptr) {
        platform::file_close(state.temp_file);
        state.temp_file = nullptr;
    }
    platform::discard_temp();
    if (state.archive_file != nullptr) {
        platform::file_close(state.archive_file);
        state.archive_file = nullptr;
    }
}

}  // namespace

void abandon_update(const char* explanation, ExitCode code) {
    close_and_remove_temp_file();
    print_text(explanation);
    fatal(code);
}

void abandon_update(const char* format, const char* name, ExitCode code) {
    close_and_remove_temp_file();
    print_oem(format, name);
    fatal(code);
}

void check_update_limits(std::int32_t old_entry_count) {
    const std::int64_t old_entries = old_entry_count > 0 ? old_entry_count : 0;
    if (state.selection_count + old_entries > table_slots)
        abandon_update("\nThe archive would hold more than 65600 entries, the most the program handles.",
                       ExitCode::OutOfMemory);
    for (std::int32_t index = 0; index < state.selection_count; ++index) {
        const char* path = state.selection_list[static_cast<std::size_t>(index)];
        if (stored_name(path).length() > static_cast<std::size_t>(max_stored_name_len))
            abandon_update("\nThe name under which '%s' would be stored is longer than 255 characters.", path,
                           ExitCode::OutOfMemory);
        if (state.selection_sizes[static_cast<std::size_t>(index)] > static_cast<std::uint32_t>(max_archive_offset))
            abandon_update("\nThe file '%s' is larger than 2147483647 bytes, the most an archive entry holds.",
                           path, ExitCode::UpdateFailed);
    }
}

void check_archive_room(std::int64_t position, std::int64_t block_bytes) {
    if (position < 0) fatal(ExitCode::WriteError);
    if (position + block_bytes > max_archive_offset)
        abandon_update("\nThe archive would grow past 2147483647 bytes, the most its format holds.",
                       ExitCode::UpdateFailed);
}
