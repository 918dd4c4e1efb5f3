#include "update/stored_files.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>

#include "core/console.h"
#include "core/exit_codes.h"
#include "core/run_end.h"
#include "core/program_state.h"
#include "core/progress_meter.h"
#include "core/run_problems.h"
#include "pak/codec.h"
#include "pak/format.h"
#include "platform/platform.h"
#include "update/source_stamps.h"
#include "update/stored_names.h"
#include "update/update_refusals.h"

namespace {

// Files from this size on are copied by the system from file to archive
// where it can (Linux: inside the kernel, one copy of the bytes instead of
// two); smaller ones are cheaper through the archive's own buffer.
constexpr std::uint32_t copied_by_system_from = 256u * 1024;
constexpr std::size_t chunk_bytes = 256 * 1024;

// A source file stays open until its block is written, and is closed on
// every way out, also when the run ends on the way.
using SourceFile = std::unique_ptr<platform::File, bool (*)(platform::File*)>;

// Copies up to `size` bytes of `source` to the end of the temporary
// archive; returns how many it copied (fewer when the file ended early).
std::uint32_t copy_file_bytes(platform::File* source, std::uint32_t size, platform::File* temp, std::uint8_t* chunk) {
    std::uint32_t done = 0;
    if (size >= copied_by_system_from) {
        // In pieces, so that a meter can follow a large file.
        constexpr std::uint32_t piece = 64u << 20;
        while (done < size) {
            const std::uint32_t wanted = size - done < piece ? size - done : piece;
            const std::int64_t copied = platform::file_copy_range(source, done, temp, wanted);
            if (copied < 0) fatal(platform::file_error(source) ? ExitCode::ReadError : ExitCode::WriteError);
            done += static_cast<std::uint32_t>(copied);
            progress_advance(static_cast<std::uint64_t>(copied));
            if (copied < wanted) break;
        }
        if (done > 0 && done < size && !platform::file_seek(source, done)) fatal(ExitCode::ReadError);
    }
    while (done < size) {
        const auto wanted = static_cast<std::uint32_t>(std::min<std::size_t>(size - done, chunk_bytes));
        const std::size_t count = platform::file_read(source, chunk, wanted);
        if (platform::file_error(source)) fatal(ExitCode::ReadError);
        platform::file_write(temp, chunk, count);
        done += static_cast<std::uint32_t>(count);
        progress_advance(count);
        if (count < wanted) break;
    }
    return done;
}

// A path below the current directory is opened relative to it: the system
// then looks up fewer directories. Only the exact spelling of the current
// directory is cut, so that the same file opens.
const char* path_from_here(const char* path) {
    const auto length = static_cast<std::size_t>(state.cur_dir_len);
    return length > 0 && std::strncmp(path, state.cur_dir.data(), length) == 0 && path[length] != '\0' ? path + length
                                                                                                      : path;
}

// Cuts the block that began at `position` off the temporary archive again.
void take_back_block(platform::File* temp, std::int64_t position) {
    if (!platform::file_truncate(temp, position) || !platform::file_seek(temp, position))
        fatal(ExitCode::WriteError);
}

void add_stored_file(SelectedFiles& selection, NewArchive& archive, std::int32_t index, std::uint8_t* chunk) {
    platform::File* temp = archive.temp_file.get();
    const auto slot = static_cast<std::size_t>(index);
    const char* path = selection.paths[slot];
    print_progress(display_name(selection.naming, path));
    progress_begin(selection.sizes[slot]);
    selection.stored[slot] = false;
    if (selection.refusals[slot] != NameRefusal::None) {
        note_problem(Problem::SomethingRefused);
        print_text(name_refusal_text(selection.refusals[slot]));
        return;
    }
    const SourceFile source(platform::file_open(path_from_here(path), platform::FileMode::Read), platform::file_close);
    if (!source) {
        note_problem(Problem::SomethingRefused);
        print_text("\n<- Couldn't open this file!\n");
        return;
    }
    const std::uint32_t size = selection.sizes[slot];
    const std::int64_t position = platform::file_tell(temp);
    check_archive_room(position, block_header_bytes(block_stored) + std::int64_t{size});
    std::uint8_t header[4];
    write_le32(header, block_stored);
    platform::file_write(temp, header, sizeof header);
    platform::FileStamp before;
    const bool known = platform::file_stamp(source.get(), before);
    const std::uint32_t length = copy_file_bytes(source.get(), size, temp, chunk);
    if (platform::file_error(temp)) fatal(ExitCode::WriteError);
    platform::FileStamp after;
    if (!known || !read_unchanged(source.get(), before, size, length, after)) {
        take_back_block(temp, position);
        note_problem(Problem::SomethingRefused);
        print_text(changed_while_read);
        return;
    }
    platform::file_write_behind(temp);

    archive.block_offsets[slot] = static_cast<std::uint32_t>(position);
    // A file that turned out shorter is stored as far as it was read, under
    // the length read.
    selection.sizes[slot] = length;
    selection.stored[slot] = true;
    selection.stamps[slot] = after;
    ++archive.entry_count;
    print_text("Ok.\n");
}

}  // namespace

void add_stored_files(SelectedFiles& selection, NewArchive& archive) {
    const std::unique_ptr<std::uint8_t[]> chunk(new (std::nothrow) std::uint8_t[chunk_bytes]);
    if (!chunk) fatal(ExitCode::OutOfMemory);
    for (std::int32_t index = 0; index < selection.count; ++index) add_stored_file(selection, archive, index, chunk.get());
}
