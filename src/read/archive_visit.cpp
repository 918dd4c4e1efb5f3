#include "read/archive_visit.h"

#include <cstring>
#include <memory>
#include <new>
#include <optional>

#include "core/console.h"
#include "core/exit_codes.h"
#include "core/run_end.h"
#include "core/program_state.h"
#include "core/progress_meter.h"
#include "core/run_problems.h"
#include "pak/reader.h"
#include "platform/platform.h"
#include "read/entry_matching.h"
#include "read/unpacking_ahead.h"
#include "read/reader_outcomes.h"

namespace {

// The search for the archives that the archive argument names: as typed,
// then with ".pak" appended; the argument keeps its typed text either way.
// The search is closed when the owner goes, however the visit ends.
class ArchiveSearch {
public:
    ArchiveSearch() {
        char* arg = state.archive_arg.data();
        search_ = platform::find_first(arg, hit_);
        if (search_ != nullptr) return;
        const std::size_t length = std::strlen(arg);
        std::memcpy(arg + length, ".pak", 5);
        search_ = platform::find_first(arg, hit_);
        arg[length] = '\0';
    }
    ~ArchiveSearch() {
        if (search_ != nullptr) platform::find_close(search_);
    }
    ArchiveSearch(const ArchiveSearch&) = delete;
    ArchiveSearch& operator=(const ArchiveSearch&) = delete;

    bool found() const { return search_ != nullptr; }
    const platform::FindRecord& hit() const { return hit_; }
    bool next() { return platform::find_next(search_, hit_); }

private:
    platform::Search* search_ = nullptr;
    platform::FindRecord hit_;
};

// Keeps the archive argument up to and including its last backslash.
void cut_archive_arg_to_directory() {
    char* arg = state.archive_arg.data();
    char* last_backslash = std::strrchr(arg, '\\');
    if (last_backslash == nullptr)
        arg[0] = '\0';
    else
        last_backslash[1] = '\0';
}

// Where the process may use more than one processor, the selected entries
// are read and unpacked ahead (every one of them known first from a walk of
// the directory). A stop that reading the blocks' headers first gives is the
// first entry's, as it would be when loading one by one.
struct LoadingAhead {
    LoadingAhead(ArchiveReader& reader, bool loads_data) {
        const int threads = loads_data ? platform::usable_processors() : 1;
        if (threads < 2) return;
        const auto count = static_cast<std::size_t>(reader.entry_count() > 0 ? reader.entry_count() : 0);
        to_load.reset(new (std::nothrow) UnpackingAhead::EntryToLoad[count > 0 ? count : 1]);
        if (!to_load) return;
        int selected = 0;
        reader.rewind_directory();
        for (std::size_t index = 0; index < count; ++index) {
            const PakEntry entry = reader.next_entry();
            if (!entry_selected(entry.name.data())) continue;
            to_load[static_cast<std::size_t>(selected++)] = {entry.index, entry.size, entry.offset, 0};
        }
        reader.rewind_directory();
        if (selected < 2) return;
        first_stop = reader.prepare_loading();
        if (first_stop != ReaderStop::None) return;
        for (int job = 0; job < selected; ++job) {
            UnpackingAhead::EntryToLoad& item = to_load[static_cast<std::size_t>(job)];
            item.memory = static_cast<std::uint64_t>(item.size > 0 ? item.size : 0) + reader.stream_bytes(item.index);
        }
        unpacking = UnpackingAhead::start(reader, to_load.get(), selected, threads);
    }

    std::unique_ptr<UnpackingAhead::EntryToLoad[]> to_load;
    ReaderStop first_stop = ReaderStop::None;
    std::unique_ptr<UnpackingAhead> unpacking;
};

void visit_one_archive(const ReadCommand& command, const char* found_name) {
    const std::size_t directory_length = std::strlen(state.archive_arg.data());
    const std::size_t name_length = std::strlen(found_name);
    if (directory_length + name_length >= path_room) {
        note_problem(Problem::SomethingRefused);
        print_oem("Couldn't open specified Mirvak's PAK-archive '%s'!\n", found_name);
        return;
    }
    std::memcpy(state.archive_path.data(), state.archive_arg.data(), directory_length);
    std::memcpy(state.archive_path.data() + directory_length, found_name, name_length + 1);

    state.archive_file = platform::file_open(state.archive_path.data(), platform::FileMode::Read);
    if (state.archive_file == nullptr) {
        note_problem(Problem::SomethingRefused);
        print_oem("Couldn't open specified Mirvak's PAK-archive '%s'!\n", state.archive_path.data());
        return;
    }
    state.archive_times_known = platform::file_times(state.archive_file, state.archive_times);

    ArchiveReader reader(state.archive_file);
    if (report_recognition(reader.recognize_archive(), state.archive_path.data())) {
        print_oem(command.heading, state.archive_path.data());
        bool crc_error = false;
        std::int32_t matched = 0;
        LoadingAhead ahead(reader, command.loads_data);
        reader.rewind_directory();
        for (std::int32_t index = 0; index < reader.entry_count(); ++index) {
            const PakEntry entry = reader.next_entry();
            if (!entry_selected(entry.name.data())) continue;
            if (masks_watched()) note_masks_selecting(entry.name.data(), mask_selects_entry);
            EntryData data;
            std::atomic<std::uint64_t> loaded_share{0};
            const ProgressScope progress_scope;
            if (command.loads_data) {
                // The line shows while the entry is unpacked, before its outcome.
                print_progress(entry.name.data());
                const std::uint64_t size = entry.size > 0 ? static_cast<std::uint64_t>(entry.size) : 0;
                progress_begin(command.writes_output ? 2 * size : size,
                               ahead.unpacking ? ahead.unpacking->progress_of(matched) : &loaded_share);
                stop_run_if(ahead.first_stop);
                data = ahead.unpacking ? ahead.unpacking->take(matched) : reader.load_entry_data(entry, &loaded_share);
                stop_run_if(data.stop);
                if (data.data_error) note_problem(Problem::DataDamaged);
                // An entry without memory for its data is not handled: its line says so.
                if (data.out_of_memory) note_problem(Problem::SomethingRefused);
                crc_error = crc_error || (command.reports_corruption && data.data_error.has_value());
            }
            if (command.block_action != nullptr)
                command.block_action(reader, entry);
            else
                command.per_entry_action(entry, data);
            if (ahead.unpacking)
                ahead.unpacking->give_back(matched, data);
            else
                reader.recycle(data);
            ++matched;
        }
        if (command.after_walk != nullptr) command.after_walk();
        if (crc_error) print_text(message_table[static_cast<int>(ExitCode::ArchiveCorrupted)]);
        print_format("\nTotal files: %d\n\n", matched);
    }
    platform::file_close(state.archive_file);
    state.archive_file = nullptr;
}

}  // namespace

void visit_archives(const ReadCommand& command) {
    ArchiveSearch search;
    if (!search.found()) fatal(ExitCode::ArchiveNotFound);
    cut_archive_arg_to_directory();
    do {
        if (!search.hit().is_directory) visit_one_archive(command, search.hit().name);
        stop_if_console_failed();
    } while (search.next());
}
