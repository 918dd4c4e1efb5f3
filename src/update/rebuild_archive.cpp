// One whole update: the selection, the new files' blocks written, the old
// blocks kept, the directory, and the temporary archive put in the archive's
// place.

#include "update/rebuild.h"

#include <memory>
#include <new>
#include <optional>

#include "core/console.h"
#include "core/entry_patterns.h"
#include "core/exit_codes.h"
#include "core/run_end.h"
#include "core/program_state.h"
#include "core/run_problems.h"
#include "pak/format.h"
#include "pak/reader.h"
#include "platform/platform.h"
#include "update/add_files.h"
#include "update/archive_directory.h"
#include "update/block_copy.h"
#include "update/file_selection.h"
#include "update/prepare_update.h"
#include "update/stored_names.h"
#include "update/update_refusals.h"

namespace {

// The paths of the selection are named in the archive after the run's
// current directory and the inner path of -ap.
StoredNaming naming_of_run() {
    return {state.cur_dir.data(), static_cast<std::size_t>(state.cur_dir_len), state.options.inner_path.data(),
            static_cast<std::size_t>(state.options.inner_path_len)};
}

void allocate_selection_stamps(SelectedFiles& selection) {
    const auto slots = static_cast<std::size_t>(selection.count > 0 ? selection.count : 1);
    selection.stamps.reset(new (std::nothrow) platform::FileStamp[slots]);
    if (!selection.stamps) fatal(ExitCode::OutOfMemory);
}

// The names that drop old entries: the masks of a delete, otherwise the
// selected files (only those stored when `stored_files_only` is set).
void index_dropping_names(UpdateJob& job, bool stored_files_only) {
    if (job.deletes)
        index_delete_masks(job.drops, job.selection.naming, state.mask_list.data(), state.mask_count,
                           state.options.wildcards);
    else
        index_selected_files(job.drops, job.selection, stored_files_only);
}

// What the old archive's directory, while it is held, and the reader's
// tables for it take.
std::uint64_t old_directory_bytes(const ArchiveReader* old_archive) {
    if (old_archive == nullptr) return 0;
    constexpr std::uint64_t tables_per_entry = sizeof(bool) + sizeof(std::uint32_t);
    const std::uint64_t records =
        old_archive->records_held() ? static_cast<std::uint64_t>(old_archive->directory_bytes()) : 0;
    return records + static_cast<std::uint64_t>(old_archive->entry_count()) * tables_per_entry;
}

// The files are packed without the old archive's records in memory, which
// are read again afterwards for the old entries and the directory: beside
// the largest directory a packer at the levels 8 and 9 would not fit.
void add_without_old_records(SelectedFiles& selection, NewArchive& archive, ArchiveReader* old_archive) {
    if (old_archive != nullptr && selection.count > 0) old_archive->let_records_go();
    add_selected_files(selection, archive, state.options.level, old_directory_bytes(old_archive));
    if (old_archive == nullptr) return;
    platform::release_freed_memory();
    const ReaderStop reload = old_archive->reload_records();
    if (reload == ReaderStop::OutOfMemory) fatal(ExitCode::OutOfMemory);
    if (reload != ReaderStop::None) fatal(ExitCode::ReadError);
}

bool every_selected_file_stored(const SelectedFiles& selection) {
    for (std::int32_t index = 0; index < selection.count; ++index) {
        if (!selection.stored[static_cast<std::size_t>(index)]) return false;
    }
    return true;
}

// Files that could not be opened leave the directory, and the old entries
// that they would have replaced stay. When that changes the directory's
// length, the new blocks move to its new end. Returns true when they moved
// toward the start, so that the file must be cut afterwards.
bool settle_unopened_files(NewArchive& archive, DropIndex& drops, const SelectedFiles& selection,
                           std::int64_t placeholder_end, ArchiveReader* old_archive) {
    if (every_selected_file_stored(selection)) return false;
    if (old_archive != nullptr) index_selected_files(drops, selection, true);
    const std::int64_t final_end = directory_bytes(selection, drops, DirectoryPass::Final, old_archive);
    if (final_end == placeholder_end) return false;
    const std::int64_t written_end = platform::file_tell(archive.temp_file.get());
    if (written_end < 0) fatal(ExitCode::WriteError);
    const std::int64_t shift = final_end - placeholder_end;
    if (written_end + shift > max_archive_offset)
        abandon_update("\nThe archive would grow past 2147483647 bytes, the most its format holds.",
                       ExitCode::UpdateFailed);
    move_written_blocks(archive, placeholder_end, final_end, written_end - placeholder_end);
    for (std::int32_t index = 0; index < selection.count; ++index) {
        const auto slot = static_cast<std::size_t>(index);
        if (selection.stored[slot])
            archive.block_offsets[slot] = static_cast<std::uint32_t>(archive.block_offsets[slot] + shift);
    }
    return shift < 0;
}

// Copies the old entries that `drops` does not drop; their slots of the block
// offsets follow the `selected` files' slots. Returns how many old entries
// were left out. A delete (`deletes`) by patterns names each of them, since
// the masks alone do not tell which.
std::int32_t copy_surviving_entries(NewArchive& archive, const DropIndex& drops, std::int32_t selected, bool deletes,
                                    ArchiveReader* old_archive) {
    if (old_archive == nullptr) return 0;
    old_archive->rewind_directory();
    SurvivingBlocks survivors(*old_archive, archive, selected);
    std::int32_t dropped = 0;
    for (std::int32_t index = 0; index < old_archive->entry_count(); ++index) {
        const PakEntry entry = old_archive->next_entry();
        if (!is_dropped(drops, entry.name.data())) {
            survivors.add(entry, index);
            continue;
        }
        ++dropped;
        if (deletes && masks_watched())
            note_masks_selecting(entry.name.data(), state.options.wildcards ? pattern_selects : mask_names_entry);
        if (deletes && state.options.wildcards) {
            print_progress(entry.name.data());
            print_text("Deleted.\n");
        }
    }
    survivors.finish();
    return dropped;
}

void cut_temp_file_at_end(NewArchive& archive) {
    platform::File* temp = archive.temp_file.get();
    const std::int64_t end = platform::file_tell(temp);
    if (end < 0 || !platform::file_truncate(temp, end)) fatal(ExitCode::WriteError);
}

// Gives the temporary archive the old archive's permissions, writes it out
// to stable storage and closes both files.
void close_files(NewArchive& archive, platform::OwnedFile& old_file) {
    const bool written = archive.entry_count > 0;
    if (written && !platform::copy_permissions(archive.temp_file.get(), old_file.get()))
        abandon_update("\nCouldn't give the new archive the permissions of the old one.", ExitCode::UpdateFailed);
    if (written && !platform::file_sync(archive.temp_file.get())) fatal(ExitCode::WriteError);
    // Closed by hand: a failed close may have lost what was written.
    if (!platform::file_close(archive.temp_file.release())) fatal(ExitCode::WriteError);
    old_file.reset();
}

// The new archive takes the old one's name in one step: at every moment the
// name holds either the old or the new archive, whole.
void replace_archive(const NewArchive& archive, bool had_old_archive) {
    const char* path = archive.path.data();
    // A read-only archive is neither replaced nor removed.
    platform::PathStatus old;
    const bool read_only = had_old_archive && platform::path_status(path, old) && old.read_only;
    if (archive.entry_count == 0) {
        print_text("Deleting empty archive!\n\n");
        // An old archive that cannot be removed still holds every entry that
        // was to be deleted: the run must not end as if it had worked.
        const bool removed = !read_only && platform::remove_file(path);
        platform::discard_temp();
        if (!removed && had_old_archive) fatal(ExitCode::UpdateFailed);
        return;
    }
    if (read_only || !platform::put_temp_in_place(path)) {
        platform::discard_temp();
        fatal(ExitCode::UpdateFailed);
    }
}

}  // namespace

std::unique_ptr<UpdateJob> rebuild_archive(void (*selection_hook)(UpdateJob& job), const char* heading_format,
                                           bool keeps_stamps) {
    refuse_inexact_texts();
    std::unique_ptr<UpdateJob> job(new (std::nothrow) UpdateJob);
    if (!job) fatal(ExitCode::OutOfMemory);
    SelectedFiles& selection = job->selection;
    DropIndex& drops = job->drops;
    NewArchive& archive = job->archive;
    std::optional<ArchiveReader> old_archive_reader = prepare_update(archive, job->old_file);
    ArchiveReader* old_archive = old_archive_reader ? &*old_archive_reader : nullptr;
    selection.naming = naming_of_run();
    if (!selection.pool.allocate()) fatal(ExitCode::OutOfMemory);
    // The files added share the tables with the old entries. (The hook of a
    // delete turns the selection into masks: it adds nothing.)
    if (selection_hook == nullptr && old_archive != nullptr) selection.room = table_slots - old_archive->entry_count();
    select_files(selection, archive.temp_path.data(), archive.path.data());
    if (selection.count > selection.room) refuse_too_many_entries();
    if (selection_hook != nullptr) selection_hook(*job);
    if (!job->deletes) refuse_taken_names(selection);
    check_update_limits(selection, old_archive != nullptr ? old_archive->entry_count() : 0);
    if (keeps_stamps) allocate_selection_stamps(selection);
    // Only the old archive's entries are ever dropped.
    if (old_archive != nullptr) index_dropping_names(*job, false);

    archive.block_offsets.fill(0);
    write_directory(archive, selection, drops, DirectoryPass::Placeholder, old_archive);
    const std::int64_t placeholder_end = platform::file_tell(archive.temp_file.get());
    if (placeholder_end < 0) fatal(ExitCode::WriteError);
    print_oem(heading_format, state.archive_arg.data());

    add_without_old_records(selection, archive, old_archive);
    const bool moved_toward_start =
        !job->deletes && settle_unopened_files(archive, drops, selection, placeholder_end, old_archive);
    const std::int32_t dropped = copy_surviving_entries(archive, drops, selection.count, job->deletes, old_archive);
    if (moved_toward_start) cut_temp_file_at_end(archive);
    write_directory(archive, selection, drops, DirectoryPass::Final, old_archive);
    close_files(archive, job->old_file);

    const std::int32_t deleted = state.options.wildcards ? dropped : state.mask_count;
    print_format("\nTotal files: %d\n\n", job->deletes ? deleted : selection.count);
    replace_archive(archive, old_archive != nullptr);
    return job;
}
