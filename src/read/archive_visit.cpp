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
#include "platform/owned_handles.h"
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
        search_.reset(platform::find_first(arg, hit_));
        if (search_) return;
        const std::size_t length = std::strlen(arg);
        std::memcpy(arg + length, ".pak", 5);
        search_.reset(platform::find_first(arg, hit_));
        arg[length] = '\0';
    }

    bool found() const { return search_ != nullptr; }
    const platform::FindRecord& hit() const { return hit_; }
    bool next() { return platform::find_next(search_.get(), hit_); }

private:
    platform::OwnedSearch search_;
    platform::FindRecord hit_;
};

// The archive being visited, lent to the run's record while the visit lasts.
struct BorrowedArchive {
    explicit BorrowedArchive(platform::File* file) { state.archive_file = file; }
    ~BorrowedArchive() { state.archive_file = nullptr; }
    BorrowedArchive(const BorrowedArchive&) = delete;
    BorrowedArchive& operator=(const BorrowedArchive&) = delete;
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

// The entries that the masks select, from one walk of the directory; the
// loop and the loading ahead both go through this list. No memory for it
// ends the run, as no memory for the directory does.
struct SelectedEntries {
    explicit SelectedEntries(ArchiveReader& reader) {
        const auto records = static_cast<std::size_t>(reader.entry_count() > 0 ? reader.entry_count() : 0);
        items.reset(new (std::nothrow) UnpackingAhead::SelectedEntry[records > 0 ? records : 1]);
        if (!items) stop_run_if(ReaderStop::OutOfMemory);
        reader.rewind_directory();
        for (std::size_t index = 0; index < records; ++index) {
            const PakEntry entry = reader.next_entry();
            if (entry_selected(entry.name.data()))
                items[static_cast<std::size_t>(count++)] = {entry.index, entry.record};
        }
    }

    std::unique_ptr<UnpackingAhead::SelectedEntry[]> items;
    int count = 0;
};

// The selected entries read and unpacked ahead, on worker threads where the
// process may use more than one processor. A stop that reading the blocks'
// headers first gives is the first entry's, as it would be when loading
// one by one.
struct LoadingAhead {
    LoadingAhead(ArchiveReader& reader, const SelectedEntries& selected, UnpackingAhead::Handover handover) {
        if (selected.count == 0) return;
        first_stop = reader.prepare_loading();
        if (first_stop != ReaderStop::None) return;
        unpacking = UnpackingAhead::start(reader, selected.items.get(), selected.count, platform::usable_processors(),
                                          handover);
        if (!unpacking) first_stop = ReaderStop::OutOfMemory;
    }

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

    // The archive is closed when the visit ends, however it ends; the run's
    // record only borrows it meanwhile.
    const platform::OwnedFile archive(platform::file_open(state.archive_path.data(), platform::FileMode::Read));
    if (!archive) {
        note_problem(Problem::SomethingRefused);
        print_oem("Couldn't open specified Mirvak's PAK-archive '%s'!\n", state.archive_path.data());
        return;
    }
    const BorrowedArchive borrowed(archive.get());
    state.archive_times_known = platform::file_times(state.archive_file, state.archive_times);

    ArchiveReader reader(state.archive_file);
    if (report_recognition(reader.recognize_archive(), state.archive_path.data())) {
        print_oem(command.heading, state.archive_path.data());
        bool crc_error = false;
        const SelectedEntries selected(reader);
        std::optional<LoadingAhead> ahead;
        if (command.loads_data)
            ahead.emplace(
                reader, selected,
                command.needs_outcome_only ? UnpackingAhead::Handover::OutcomeOnly : UnpackingAhead::Handover::Data);
        std::int32_t matched = 0;
        for (int item = 0; item < selected.count; ++item) {
            const UnpackingAhead::SelectedEntry& chosen = selected.items[static_cast<std::size_t>(item)];
            const PakEntry entry = reader.entry_at(chosen.index, chosen.record);
            if (masks_watched()) note_masks_selecting(entry.name.data(), mask_selects_entry);
            EntryData data;
            EntryStream* stream = nullptr;
            const ProgressScope progress_scope;
            if (command.loads_data) {
                // The line shows while the entry is unpacked, before its outcome.
                print_progress(entry.name.data());
                const std::uint64_t size = entry.size > 0 ? static_cast<std::uint64_t>(entry.size) : 0;
                stop_run_if(ahead->first_stop);
                progress_begin(command.writes_output ? 2 * size : size, ahead->unpacking->progress_of(item));
                data = ahead->unpacking->take(item, stream);
                stop_run_if(data.stop);
                // An entry without memory for its data is not handled: its line says so.
                if (data.out_of_memory) note_problem(Problem::SomethingRefused);
            }
            if (command.block_action != nullptr)
                command.block_action(reader, entry);
            else
                command.per_entry_action(entry, data, stream);
            if (stream != nullptr) {
                stream->drain();
                data.data_error = stream->data_error();
            }
            if (data.data_error) note_problem(Problem::DataDamaged);
            crc_error = crc_error || (command.reports_corruption && data.data_error.has_value());
            if (command.loads_data) ahead->unpacking->give_back(item, data);
            ++matched;
        }
        if (command.after_walk != nullptr) command.after_walk();
        if (crc_error) print_text(message_table[static_cast<int>(ExitCode::DataDamaged)]);
        print_format("\nTotal files: %d\n\n", matched);
    }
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
