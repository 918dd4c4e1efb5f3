/*
 * Ends an update that cannot go on, printing an explanation and leaving through `fatal` with an
 * exit code. The checks fall into three groups. Text that would not select or store the names
 * given is refused. The entry count, each stored name's length and each file's size are checked
 * against the tables and the format. While blocks are written, the end position of each block is
 * checked against the largest offset the format holds. Every refusal goes through `abandon_update`
 * or `fatal`, so the caller's unwinding is the only cleanup path.
 */
#include "update/update_refusals.h"

#include <cstring>

#include "core/console.h"
#include "core/program_state.h"
#include "pak/deflate_library.h"
#include "pak/format.h"
#include "platform/platform.h"
#include "update/stored_names.h"

// The update record's owners close the files and remove the temporary
// archive as `fatal` unwinds the update.
void abandon_update(const char* explanation, ExitCode code) {
    print_text(explanation);
    fatal(code);
}

// The name is printed through `print_oem` into the format's one "%s".
void abandon_update(const char* format, const char* name, ExitCode code) {
    print_oem(format, name);
    fatal(code);
}

// The checks run in a fixed order: argument, then list-file line, then the -ap path. The first
// that fails ends the run, so at most one message is printed.
void refuse_inexact_texts() {
    if (state.inexact_argument != nullptr) {
        print_oem("\nThe argument '%s' has a character that the ANSI code page cannot hold exactly.",
                  state.inexact_argument);
        fatal(ExitCode::BadCommandOrSwitch);
    }
    if (state.inexact_list_file != nullptr) {
        // The line number is printed apart from the file name so that only the name goes through
        // the OEM printing.
        print_format("\nLine %d of the list file ", state.inexact_list_line);
        print_oem("'%s' has a character that the ANSI code page cannot hold exactly.", state.inexact_list_file);
        fatal(ExitCode::BadCommandOrSwitch);
    }
    const auto& inner = state.options.inner_path;
    // The length comes from `strlen`, so only the bytes before the path buffer's first NUL are
    // checked.
    if (!platform::exact_in_oem(inner.data(), std::strlen(inner.data()))) {
        print_text("\nThe path of the switch -ap has a character that code page 437 cannot hold exactly.");
        fatal(ExitCode::BadCommandOrSwitch);
    }
}

// Only Unreadable and Taken have texts of their own; every other value gets the code-page text.
const char* name_refusal_text(NameRefusal refusal) {
    if (refusal == NameRefusal::Unreadable) return "\n<- Couldn't read this directory!\n";
    return refusal == NameRefusal::Taken ? "\n<- Couldn't store this file: an earlier one has the same name!\n"
                                         : "\n<- Couldn't store this name exactly in code page 437!\n";
}

void refuse_too_many_entries() {
    static_assert(max_entry_count == table_slots, "an archive's entries fit the update's tables");
    abandon_update("\nThe archive would hold more than 65600 entries, the most the program handles.",
                   ExitCode::OutOfMemory);
}

void check_update_limits(const SelectedFiles& selection, std::int32_t old_entry_count) {
    // A negative old count counts as none. The sum is taken in 64 bits so that it cannot overflow.
    // For example, 65000 selected plus 700 old makes 65700, which is past the 65600 slots the
    // message names.
    const std::int64_t old_entries = old_entry_count > 0 ? old_entry_count : 0;
    // The count is checked before any name or size, so an oversized selection is refused without
    // calling `stored_name`.
    if (selection.count + old_entries > table_slots) refuse_too_many_entries();
    for (std::int32_t index = 0; index < selection.count; ++index) {
        const auto slot = static_cast<std::size_t>(index);
        // A refused file is not stored, whatever its name and size.
        if (selection.refusals[slot] != NameRefusal::None) continue;
        const char* path = selection.paths[slot];
        // What is measured is the name as stored under `selection.naming`, not the path on disk.
        // The first file in selection order that fails ends the run.
        if (stored_name(selection.naming, path).length() > static_cast<std::size_t>(max_stored_name_len))
            abandon_update("\nThe name under which '%s' would be stored is longer than 255 characters.", path,
                           ExitCode::OutOfMemory);
        if (selection.sizes[slot] > static_cast<std::uint32_t>(max_archive_offset))
            abandon_update("\nThe file '%s' is larger than 2147483647 bytes, the most an archive entry holds.", path,
                           ExitCode::UpdateFailed);
    }
}

namespace {

// `check_archive_room` and `check_written` share this refusal, so both give the same message and
// exit code.
[[noreturn]] void refuse_past_format_limit() {
    abandon_update("\nThe archive would grow past 2147483647 bytes, the most its format holds.",
                   ExitCode::UpdateFailed);
}

}  // namespace

void check_archive_room(std::int64_t position, std::int64_t block_bytes) {
    // A negative position is treated as a write error and is never compared with the limit.
    if (position < 0) fatal(ExitCode::WriteError);
    // A block may end exactly on the limit. At max_archive_offset - 20, a 20-byte block passes and
    // a 21-byte block is refused.
    if (position + block_bytes > max_archive_offset) refuse_past_format_limit();
}

void end_for_source_failure(const SourceBlock& block) {
    // A read error ends the run without a message of its own. A library failure prints the
    // library's name and code first. Every other outcome ends with OutOfMemory.
    if (block.outcome == SourceBlock::Outcome::ReadError) fatal(ExitCode::ReadError);
    if (block.outcome == SourceBlock::Outcome::LibraryFailure)
        print_format("\nThe compressor failed (%s code %d).", deflate_library_name(), block.library_code);
    fatal(ExitCode::OutOfMemory);
}

// Any outcome other than these two returns normally.
void check_written(WriteOutcome outcome) {
    if (outcome == WriteOutcome::WriteError) fatal(ExitCode::WriteError);
    if (outcome == WriteOutcome::PastFormatLimit) refuse_past_format_limit();
}
