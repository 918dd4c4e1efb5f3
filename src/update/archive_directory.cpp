// The directory of the temporary archive: its length and its writing, once
// as a placeholder before the blocks and once in full after them.

#include "update/archive_directory.h"

#include <cstring>

#include "core/exit_codes.h"
#include "core/run_end.h"
#include "pak/archive_writer.h"
#include "pak/format.h"
#include "pak/reader.h"
#include "platform/platform.h"
#include "update/stored_names.h"

namespace {

// The placeholder pass lists every selected file that has no name refusal; the final pass lists
// only the files marked as stored, so the two passes can differ in length.
bool lists_selected_file(const SelectedFiles& selection, DirectoryPass pass, std::int32_t index) {
    const auto slot = static_cast<std::size_t>(index);
    return pass == DirectoryPass::Placeholder ? selection.refusals[slot] == NameRefusal::None : selection.stored[slot];
}

void write_selected_file(ArchiveWriter& writer, const NewArchive& archive, const SelectedFiles& selection,
                         std::int32_t index) {
    const auto slot = static_cast<std::size_t>(index);
    // The stored name is worked out again from `naming` and the path, the same way
    // `directory_bytes` does, so a record takes exactly the bytes that were counted for it.
    const StoredName stored = stored_name(selection.naming, selection.paths[slot]);
    // The length was checked against the format's limit before anything was
    // written.
    char name[max_stored_name_len + 1];
    copy_stored_name(stored, name);
    const auto name_len = static_cast<std::int32_t>(stored.length());
    // The conversion works on the local copy and leaves the selection's path as it was.
    platform::ansi_to_oem(name, static_cast<std::size_t>(name_len));
    writer.write_record(name, name_len, selection.sizes[slot], archive.block_offsets[slot]);
}

}  // namespace

std::int64_t directory_bytes(const SelectedFiles& selection, const DropIndex& drops, DirectoryPass pass,
                             ArchiveReader* old_archive) {
    // The header is counted once, and each listed entry adds the fixed part plus its name. For
    // example, names "a.txt" and "b" give header_bytes + 2 * entry_fixed_bytes + 6.
    std::int64_t bytes = header_bytes;
    for (std::int32_t index = 0; index < selection.count; ++index) {
        if (lists_selected_file(selection, pass, index))
            bytes += entry_fixed_bytes +
                     static_cast<std::int64_t>(
                         stored_name(selection.naming, selection.paths[static_cast<std::size_t>(index)]).length());
    }
    if (old_archive != nullptr) {
        // The old directory is read one entry at a time through `next_entry`, so it is rewound
        // first. Both functions do this, so neither depends on where the other left the cursor.
        old_archive->rewind_directory();
        for (std::int32_t index = 0; index < old_archive->entry_count(); ++index) {
            const PakEntry entry = old_archive->next_entry();
            // Surviving old entries are counted the same way in both passes; only the selected
            // files depend on `pass`.
            if (!is_dropped(drops, entry.name.data())) bytes += entry_fixed_bytes + entry.name_len;
        }
    }
    return bytes;
}

void write_directory(NewArchive& archive, const SelectedFiles& selection, const DropIndex& drops, DirectoryPass pass,
                     ArchiveReader* old_archive) {
    ArchiveWriter writer(archive.temp_file.get());
    if (writer.begin_directory(archive.entry_count) != WriteOutcome::Written) fatal(ExitCode::WriteError);
    for (std::int32_t index = 0; index < selection.count; ++index) {
        if (lists_selected_file(selection, pass, index)) write_selected_file(writer, archive, selection, index);
    }
    if (old_archive != nullptr) {
        old_archive->rewind_directory();
        for (std::int32_t index = 0; index < old_archive->entry_count(); ++index) {
            const PakEntry old = old_archive->next_entry();
            if (is_dropped(drops, old.name.data())) continue;
            // A surviving entry keeps its stored name byte for byte: turning
            // it into the ANSI form and back could change characters that
            // have no exact counterpart.
            writer.write_record(old.stored_name, old.name_len, static_cast<std::uint32_t>(old.size),
                                archive.block_offsets[static_cast<std::size_t>(selection.count + index)]);
        }
    }
    if (writer.end_directory() != WriteOutcome::Written) fatal(ExitCode::WriteError);
}
