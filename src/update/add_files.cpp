#include "update/add_files.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>

#include "core/console.h"
#include "core/exit_codes.h"
#include "core/progress_meter.h"
#include "core/run_end.h"
#include "core/run_problems.h"
#include "platform/platform.h"
#include "update/block_source.h"
#include "update/packed_blocks.h"
#include "update/path_spill.h"
#include "update/source_stamps.h"
#include "update/stored_blocks.h"
#include "update/stored_names.h"
#include "update/update_refusals.h"

namespace {

// A path below the current directory is opened relative to it: the system
// then looks up fewer directories. Only the exact spelling of the current
// directory is cut, so that the same file opens.
const char* path_from_here(const StoredNaming& naming, const char* path) {
    const std::size_t length = naming.cur_dir_len;
    return length > 0 && std::strncmp(path, naming.cur_dir, length) == 0 && path[length] != '\0' ? path + length : path;
}

// What each source opens and reads: a refused file is neither opened nor
// read, nor counted in the memory that packing may take.
// What the update's tables keep for each selected file while it is added:
// its path, size, refusal, whether it was stored, its stamp, its place in
// the index of names that drop old entries, its block offset, and the
// sources' copy of its path and size.
constexpr std::uint64_t table_bytes_per_file = sizeof(const char*) + sizeof(std::uint32_t) + sizeof(NameRefusal) +
                                               sizeof(bool) + sizeof(platform::FileStamp) + sizeof(std::int32_t) +
                                               sizeof(std::uint32_t) + sizeof(const char*) + sizeof(std::uint32_t);

struct SourceFiles {
    std::unique_ptr<const char*[]> paths;
    std::unique_ptr<std::uint32_t[]> sizes;
};

SourceFiles source_files(const SelectedFiles& selection) {
    const auto count = static_cast<std::size_t>(selection.count);
    SourceFiles files{std::unique_ptr<const char*[]>(new (std::nothrow) const char*[count > 0 ? count : 1]),
                      std::unique_ptr<std::uint32_t[]>(new (std::nothrow) std::uint32_t[count > 0 ? count : 1])};
    if (!files.paths || !files.sizes) fatal(ExitCode::OutOfMemory);
    for (std::size_t index = 0; index < count; ++index) {
        const bool refused = selection.refusals[index] != NameRefusal::None;
        files.paths[index] = refused ? nullptr : path_from_here(selection.naming, selection.paths[index]);
        files.sizes[index] = refused ? 0 : selection.sizes[index];
    }
    return files;
}

constexpr const char not_opened_text[] = "\n<- Couldn't open this file!\n";

void refuse_file(const char* text) {
    note_problem(Problem::SomethingRefused);
    print_text(text);
}

// Writes the block of selected file `index` that `source` has for it. Every
// outcome is reported here, in the files' order, as if each file were read
// and packed only now.
// The path of selected file `index` in memory, where the paths are spilled;
// one that cannot be read back ends the update as a read error.
void bring_in_path(PathSpill* spill, std::int32_t index) {
    if (spill != nullptr && !spill->bring_in(index)) fatal(ExitCode::ReadError);
}

template <typename Source>
void add_file(Source& source, ArchiveWriter& writer, SelectedFiles& selection, NewArchive& archive, std::int32_t index,
              PathSpill* spill) {
    const auto slot = static_cast<std::size_t>(index);
    bring_in_path(spill, index);
    print_progress(display_name(selection.naming, selection.paths[slot]));
    const ProgressScope progress_scope;
    source.start_meter(index);
    selection.stored[slot] = false;
    const SourceBlock block = source.next(index);
    // A worker that could not bring a path in found its file not opened.
    if (spill != nullptr && spill->failed()) fatal(ExitCode::ReadError);
    if (selection.refusals[slot] != NameRefusal::None) {
        refuse_file(name_refusal_text(selection.refusals[slot]));
        source.done(index);
        return;
    }
    switch (block.outcome) {
        case SourceBlock::Outcome::NotOpened:
            refuse_file(not_opened_text);
            source.done(index);
            return;
        case SourceBlock::Outcome::Changed:
            refuse_file(changed_while_read);
            source.done(index);
            return;
        case SourceBlock::Outcome::ReadError:
        case SourceBlock::Outcome::OutOfMemory:
        case SourceBlock::Outcome::LibraryFailure:
            end_for_source_failure(block);
        case SourceBlock::Outcome::Ready:
            break;
    }
    check_written(writer.room_for(block.block_bytes));
    const WrittenBlock written = source.write(writer);
    if (written.changed || written.not_opened) {
        check_written(writer.take_back_block());
        refuse_file(written.not_opened ? not_opened_text : changed_while_read);
        source.done(index);
        return;
    }
    platform::file_write_behind(writer.file());

    archive.block_offsets[slot] = static_cast<std::uint32_t>(writer.block_offset());
    selection.sizes[slot] = written.length_read;
    selection.stored[slot] = true;
    if (selection.stamps) selection.stamps[slot] = written.stamp;
    ++archive.entry_count;
    progress_end();  // before the count that the meter follows goes with the file
    source.done(index);
    print_text("Ok.\n");
}

template <typename Source>
void add_files(Source& source, SelectedFiles& selection, NewArchive& archive, PathSpill* spill = nullptr) {
    ArchiveWriter writer(archive.temp_file.get());
    for (std::int32_t index = 0; index < selection.count; ++index) {
        add_file(source, writer, selection, archive, index, spill);
        if (spill != nullptr) spill->let_go_before(index + 1);
    }
}

// The directory of the temporary archive, where the paths are spilled.
std::array<char, path_room> temp_directory(const NewArchive& archive) {
    std::array<char, path_room> directory{};
    const char* const path = archive.temp_path.data();
    const char* const last_backslash = std::strrchr(path, '\\');
    if (last_backslash != nullptr)
        std::memcpy(directory.data(), path, static_cast<std::size_t>(last_backslash - path + 1));
    return directory;
}

}  // namespace

void add_selected_files(SelectedFiles& selection, NewArchive& archive, int level, std::uint64_t old_directory_bytes) {
    const SourceFiles files = source_files(selection);
    if (level == 0) {
        StoredBlocks source(files.paths.get(), files.sizes.get());
        add_files(source, selection, archive);
    } else {
        // The paths leave memory while the files are packed, where they
        // take much of it: beside the largest selection the largest packers
        // would not fit.
        PathSpill spill;
        PathSpill* const spilled = spill.spill(selection, temp_directory(archive).data()) ? &spill : nullptr;
        const std::uint64_t held = old_directory_bytes + spill.held_bytes(selection) +
                                   static_cast<std::uint64_t>(selection.count) * table_bytes_per_file;
        {
            PackedBlocks source(files.paths.get(), files.sizes.get(), selection.count, level, held, spilled);
            add_files(source, selection, archive, spilled);
        }
        platform::release_freed_memory();
        if (!spill.restore()) fatal(ExitCode::ReadError);
    }
}
