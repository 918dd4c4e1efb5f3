// One whole update: the selection, the new files' blocks packed ahead and
// written, the old blocks kept, the directory, and the temporary archive put
// in the archive's place.

#include "update/rebuild.h"

#include <memory>
#include <new>
#include <optional>

#include "core/console.h"
#include "core/entry_patterns.h"
#include "core/exit_codes.h"
#include "core/run_end.h"
#include "core/program_state.h"
#include "core/progress_meter.h"
#include "core/run_problems.h"
#include "pak/codec.h"
#include "pak/deflate_library.h"
#include "pak/format.h"
#include "pak/reader.h"
#include "platform/platform.h"
#include "update/block_copy.h"
#include "update/file_selection.h"
#include "update/packing_ahead.h"
#include "update/source_stamps.h"
#include "update/stored_files.h"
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

// Writes the block of selected file `index`, read and packed ahead; a file
// that could not be opened gets no block. Every outcome is reported here, in
// the files' order, as if each file were read and packed only now.
void add_selected_file(SelectedFiles& selection, PackingAhead& packing, std::int32_t index) {
    const auto slot = static_cast<std::size_t>(index);
    print_progress(display_name(selection.naming, selection.paths[slot]));
    // Reading the file counts for half; deflating it, one call of the
    // library, shows no steps, and the block is written at once.
    const ProgressScope progress_scope;
    progress_begin(2 * std::uint64_t{selection.sizes[slot]}, packing.progress_of(index));
    selection.stored[slot] = false;
    const PackedFile& file = packing.wait_for(index);
    if (selection.refusals[slot] != NameRefusal::None) {
        note_problem(Problem::SomethingRefused);
        print_text(name_refusal_text(selection.refusals[slot]));
        packing.release(index);
        return;
    }
    switch (file.outcome) {
        case PackedFile::Outcome::NotOpened:
            note_problem(Problem::SomethingRefused);
            print_text("\n<- Couldn't open this file!\n");
            packing.release(index);
            return;
        case PackedFile::Outcome::Changed:
            note_problem(Problem::SomethingRefused);
            print_text(changed_while_read);
            packing.release(index);
            return;
        case PackedFile::Outcome::ReadError:
            fatal(ExitCode::ReadError);
        case PackedFile::Outcome::OutOfMemory:
            fatal(ExitCode::OutOfMemory);
        case PackedFile::Outcome::LibraryFailure:
            print_format("\nThe compressor failed (%s code %d).", deflate_library_name(), file.library_code);
            fatal(ExitCode::OutOfMemory);
        case PackedFile::Outcome::Packed:
            break;
    }
    check_archive_room(platform::file_tell(state.temp_file), block_header_bytes(file.flag) + std::int64_t{file.length});
    const std::int64_t offset = write_block(state.temp_file, file.flag, file.bytes, file.length);
    if (offset < 0) fatal(ExitCode::WriteError);
    platform::file_write_behind(state.temp_file);

    state.block_offsets[slot] = static_cast<std::uint32_t>(offset);
    // A file that turned out shorter is stored as far as it was read, under
    // the length read.
    selection.sizes[slot] = file.length_read;
    selection.stored[slot] = true;
    selection.stamps[slot] = file.stamp;
    ++state.temp_entry_count;
    progress_end();  // before the file's count goes back to its slot
    packing.release(index);
    print_text("Ok.\n");
}

// The files are read and packed by as many threads as the process may use
// processors; the window of files held at once is that number.
void add_selected_files(SelectedFiles& selection) {
    if (state.options.level == 0) {
        add_stored_files(selection);
        return;
    }
    // A refused file is neither read nor counted in the memory the packing
    // may take.
    const auto count = static_cast<std::size_t>(selection.count);
    std::unique_ptr<const char*[]> paths(new (std::nothrow) const char*[count > 0 ? count : 1]);
    std::unique_ptr<std::uint32_t[]> sizes(new (std::nothrow) std::uint32_t[count > 0 ? count : 1]);
    if (!paths || !sizes) fatal(ExitCode::OutOfMemory);
    for (std::size_t index = 0; index < count; ++index) {
        const bool refused = selection.refusals[index] != NameRefusal::None;
        paths[index] = refused ? nullptr : selection.paths[index];
        sizes[index] = refused ? 0 : selection.sizes[index];
    }
    PackingAhead packing(paths.get(), sizes.get(), selection.count, state.options.level,
                         platform::usable_processors());
    for (std::int32_t index = 0; index < selection.count; ++index) add_selected_file(selection, packing, index);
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
bool settle_unopened_files(UpdateJob& job, std::int64_t placeholder_end, ArchiveReader* old_archive) {
    const SelectedFiles& selection = job.selection;
    if (job.deletes || every_selected_file_stored(selection)) return false;
    if (old_archive != nullptr) index_selected_files(job.drops, selection, true);
    const std::int64_t final_end = directory_bytes(job, DirectoryPass::Final, old_archive);
    if (final_end == placeholder_end) return false;
    const std::int64_t written_end = platform::file_tell(state.temp_file);
    if (written_end < 0) fatal(ExitCode::WriteError);
    const std::int64_t shift = final_end - placeholder_end;
    if (written_end + shift > max_archive_offset)
        abandon_update("\nThe archive would grow past 2147483647 bytes, the most its format holds.",
                       ExitCode::UpdateFailed);
    move_written_blocks(placeholder_end, final_end, written_end - placeholder_end);
    for (std::int32_t index = 0; index < selection.count; ++index) {
        const auto slot = static_cast<std::size_t>(index);
        if (selection.stored[slot])
            state.block_offsets[slot] = static_cast<std::uint32_t>(state.block_offsets[slot] + shift);
    }
    return shift < 0;
}

// Returns how many old entries were left out. A delete by patterns names
// each of them, since the masks alone do not tell which.
std::int32_t copy_surviving_entries(const UpdateJob& job, ArchiveReader* old_archive) {
    if (old_archive == nullptr) return 0;
    old_archive->rewind_directory();
    SurvivingBlocks survivors(*old_archive, job.selection.count);
    std::int32_t dropped = 0;
    for (std::int32_t index = 0; index < old_archive->entry_count(); ++index) {
        const PakEntry entry = old_archive->next_entry();
        if (!is_dropped(job.drops, entry.name.data())) {
            survivors.add(entry, index);
            continue;
        }
        ++dropped;
        if (job.deletes && masks_watched())
            note_masks_selecting(entry.name.data(), state.options.wildcards ? pattern_selects : mask_names_entry);
        if (job.deletes && state.options.wildcards) {
            print_progress(entry.name.data());
            print_text("Deleted.\n");
        }
    }
    survivors.finish();
    return dropped;
}

void cut_temp_file_at_end() {
    const std::int64_t end = platform::file_tell(state.temp_file);
    if (end < 0 || !platform::file_truncate(state.temp_file, end)) fatal(ExitCode::WriteError);
}

// Gives the temporary archive the old archive's permissions, writes it out
// to stable storage and closes both files.
void close_files() {
    if (state.temp_entry_count > 0 && !platform::copy_permissions(state.temp_file, state.archive_file))
        abandon_update("\nCouldn't give the new archive the permissions of the old one.", ExitCode::UpdateFailed);
    if (state.temp_entry_count > 0 && !platform::file_sync(state.temp_file)) fatal(ExitCode::WriteError);
    const bool closed = platform::file_close(state.temp_file);
    state.temp_file = nullptr;
    if (!closed) fatal(ExitCode::WriteError);
    if (state.archive_file != nullptr) {
        platform::file_close(state.archive_file);
        state.archive_file = nullptr;
    }
}

// The new archive takes the old one's name in one step: at every moment the
// name holds either the old or the new archive, whole.
void replace_archive(bool had_old_archive) {
    // A read-only archive is neither replaced nor removed.
    platform::PathStatus old;
    const bool read_only = had_old_archive && platform::path_status(state.archive_path.data(), old) && old.read_only;
    if (state.temp_entry_count == 0) {
        print_text("Deleting empty archive!\n\n");
        // An old archive that cannot be removed still holds every entry that
        // was to be deleted: the run must not end as if it had worked.
        const bool removed = !read_only && platform::remove_file(state.archive_path.data());
        platform::discard_temp();
        if (!removed && had_old_archive) fatal(ExitCode::UpdateFailed);
        return;
    }
    if (read_only || !platform::put_temp_in_place(state.archive_path.data())) {
        platform::discard_temp();
        fatal(ExitCode::UpdateFailed);
    }
}

}  // namespace

std::unique_ptr<UpdateJob> rebuild_archive(void (*selection_hook)(UpdateJob& job), const char* heading_format) {
    refuse_inexact_texts();
    std::unique_ptr<UpdateJob> job(new (std::nothrow) UpdateJob);
    if (!job) fatal(ExitCode::OutOfMemory);
    std::optional<ArchiveReader> old_archive_reader = prepare_update();
    ArchiveReader* old_archive = old_archive_reader ? &*old_archive_reader : nullptr;
    SelectedFiles& selection = job->selection;
    selection.naming = naming_of_run();
    if (!selection.pool.allocate()) fatal(ExitCode::OutOfMemory);
    select_files(selection, state.temp_path.data(), state.archive_path.data());
    if (selection_hook != nullptr) selection_hook(*job);
    if (!job->deletes) refuse_taken_names(selection);
    check_update_limits(selection, old_archive != nullptr ? old_archive->entry_count() : 0);
    allocate_selection_stamps(selection);
    // Only the old archive's entries are ever dropped.
    if (old_archive != nullptr) index_dropping_names(*job, false);

    state.block_offsets.fill(0);
    write_directory(*job, DirectoryPass::Placeholder, old_archive);
    const std::int64_t placeholder_end = platform::file_tell(state.temp_file);
    if (placeholder_end < 0) fatal(ExitCode::WriteError);
    print_oem(heading_format, state.archive_arg.data());

    add_selected_files(selection);
    const bool moved_toward_start = settle_unopened_files(*job, placeholder_end, old_archive);
    const std::int32_t dropped = copy_surviving_entries(*job, old_archive);
    if (moved_toward_start) cut_temp_file_at_end();
    write_directory(*job, DirectoryPass::Final, old_archive);
    close_files();

    const std::int32_t deleted = state.options.wildcards ? dropped : state.mask_count;
    print_format("\nTotal files: %d\n\n", job->deletes ? deleted : selection.count);
    replace_archive(old_archive != nullptr);
    return job;
}
