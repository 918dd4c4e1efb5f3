// The per-entry actions of "x" (extract with paths) and "e" (extract without
// them), and the writing of one output file.

#include <cstring>
#include <memory>

#include "core/ascii_text.h"
#include "core/console.h"
#include "core/exit_codes.h"
#include "core/run_end.h"
#include "core/program_state.h"
#include "core/progress_meter.h"
#include "core/run_problems.h"
#include "platform/owned_handles.h"
#include "read/archive_visit.h"
#include "read/output_directories.h"
#include "read/reading_commands.h"

namespace {

constexpr const char* extracting_heading = "Extracting from '%s':\n\n";
constexpr const char* overwrite_question =
    "\n<- This file already exists. Overwrite ([Y]es, [N]o, [A]lways, n[E]ver)? ";
constexpr const char* not_created = "\n<- Couldn't create this file!\n";
constexpr const char* no_memory = "Not enough memory!\n";

void report_not_created() {
    note_problem(Problem::SomethingRefused);
    print_text(not_created);
}

// Sets `output_name` to `extract_dir` followed by `part`; false when the
// result does not fit the path buffers (it is never cut).
bool set_output_name(const char* part) {
    const std::size_t directory_length = std::strlen(state.extract_dir.data());
    const std::size_t part_length = std::strlen(part);
    if (directory_length + part_length >= state.output_name.size()) return false;
    std::memcpy(state.output_name.data(), state.extract_dir.data(), directory_length);
    std::memcpy(state.output_name.data() + directory_length, part, part_length + 1);
    return true;
}

// The overwrite policy for a file that exists already. The answers A and E
// hold for the rest of the run. A file kept by an answer, no or never, is
// the user's choice, not a problem that -s tells.
enum class Overwrite { Yes, No, NoByAnswer };

Overwrite may_replace_existing_file() {
    if (!state.options.overwrite) return state.overwrite_refused_by_answer ? Overwrite::NoByAnswer : Overwrite::No;
    if (state.options.assume_yes) return Overwrite::Yes;
    print_text(overwrite_question);
    switch (ask_key()) {
        case 'A':
            state.options.assume_yes = true;
            return Overwrite::Yes;
        case 'Y':
            return Overwrite::Yes;
        case 'E':
            state.options.overwrite = false;
            state.overwrite_refused_by_answer = true;
            return Overwrite::NoByAnswer;
        default:
            return Overwrite::NoByAnswer;
    }
}

// Writes to `file` in pieces, so that a meter can follow.
void write_in_pieces(platform::File* file, const std::uint8_t* bytes, std::size_t size) {
    constexpr std::size_t piece = std::size_t{8} << 20;
    for (std::size_t done = 0; done < size;) {
        const std::size_t length = size - done < piece ? size - done : piece;
        platform::file_write(file, bytes + done, length);
        if (platform::file_error(file)) return;
        progress_advance(length);
        done += length;
    }
}

// Writes what the stream gives until it ends or writing fails.
void write_stream(platform::File* file, EntryStream& stream) {
    const std::uint8_t* bytes = nullptr;
    std::uint32_t length = 0;
    while (stream.next(bytes, length)) {
        platform::file_write(file, bytes, length);
        if (platform::file_error(file)) return;
        progress_advance(length);
    }
}

// Where the entry's file goes: its directory, entered (made where missing)
// and kept open by the run for the entries after it, and its name there; no
// directory when the file cannot be created there.
struct OutputPlace {
    platform::OutputDirectory* directory = nullptr;
    const char* file_name = nullptr;
    bool exists = false;
};

OutputPlace enter_output_place(const char* part) {
    OutputPlace place;
    if (!stays_inside_destination(part) || !set_output_name(part)) return place;
    place.directory = enter_output_directories(part, place.file_name);
    if (place.directory != nullptr && place.file_name[0] == '\0') place.directory = nullptr;
    if (place.directory != nullptr)
        place.exists = platform::output_kind(place.directory, place.file_name) != platform::OutputKind::Absent;
    return place;
}

// Gives the written file the archive's times and its name, and completes
// the entry's line. A write error ends the run.
void finish_output(platform::OwnedOutputFile& output) {
    platform::File* file = platform::output_stream(output.get());
    // The times go on the file once its data is written out; a failure of
    // that last write is a failed write.
    if (state.archive_times_known && !platform::file_error(file)) platform::set_file_times(file, state.archive_times);
    // The complete file takes its name only now, in one step.
    const platform::OutputEnd end = platform::finish_output_file(output.release());
    if (end == platform::OutputEnd::WriteFailed) fatal(ExitCode::WriteError);
    if (end == platform::OutputEnd::NotPlaced) {
        report_not_created();
        return;
    }
    print_text("Ok.\n");
}

// The data of a large entry is known to be sound only once it has all been
// read, so it is written before anything is decided on it that cannot be
// taken back: the file is written without its name (with none, or under
// the temporary name), and it takes its name, after the question for an
// existing file, only when the data came whole and checked. A damaged entry thus leaves no file of its own and
// replaces none, and asks nothing, as one loaded whole does; only the
// directories of its name may have been made. Where the file cannot be
// written or may not replace an existing one, the data is still read to its
// end, so that the line tells a data error first.
void write_streamed_file(EntryStream& stream, const char* part) {
    OutputPlace place = enter_output_place(part);
    const bool kept_without_question = place.exists && !state.options.overwrite;
    platform::OwnedOutputFile output;
    if (place.directory && !kept_without_question)
        output.reset(platform::begin_output_file(place.directory, place.file_name, place.exists, state.archive_file));
    if (!output) {
        stream.drain();
        if (stream.data_error()) {
            print_text("CRC error!\n");
        } else if (kept_without_question && state.overwrite_refused_by_answer) {
            print_text(not_created);
        } else {
            report_not_created();
        }
        return;
    }
    platform::File* file = platform::output_stream(output.get());
    write_stream(file, stream);
    if (platform::file_error(file)) {
        output.reset();
        fatal(ExitCode::WriteError);
    }
    if (stream.data_error()) {
        output.reset();
        print_text("CRC error!\n");
        return;
    }
    const Overwrite overwrite = place.exists ? may_replace_existing_file() : Overwrite::Yes;
    if (overwrite != Overwrite::Yes) {
        output.reset();
        if (overwrite == Overwrite::NoByAnswer)
            print_text(not_created);
        else
            report_not_created();
        return;
    }
    finish_output(output);
}

// Writes the entry's data to `extract_dir` followed by `part` and completes
// the entry's console line. A write error ends the run.
void write_output_file(const PakEntry& entry, const EntryData& data, EntryStream* stream, const char* part) {
    // No memory for this entry's data: the run goes on with the next one.
    if (data.out_of_memory) {
        print_text(no_memory);
        return;
    }
    if (data.data_error) {
        print_text("CRC error!\n");
        return;
    }
    if (stream != nullptr) {
        write_streamed_file(*stream, part);
        return;
    }
    OutputPlace place = enter_output_place(part);
    if (!place.directory) {
        report_not_created();
        return;
    }
    const Overwrite overwrite = place.exists ? may_replace_existing_file() : Overwrite::Yes;
    if (overwrite != Overwrite::Yes) {
        if (overwrite == Overwrite::NoByAnswer)
            print_text(not_created);
        else
            report_not_created();
        return;
    }
    platform::OwnedOutputFile output(
        platform::begin_output_file(place.directory, place.file_name, place.exists, state.archive_file));
    if (!output) {
        report_not_created();
        return;
    }
    write_in_pieces(platform::output_stream(output.get()), data.bytes.get(), static_cast<std::size_t>(entry.size));
    finish_output(output);
}

void extract_with_path(const PakEntry& entry, const EntryData& data, EntryStream* stream) {
    const char* name = entry.name.data();
    const auto inner_length = static_cast<std::size_t>(state.options.inner_path_len);
    if (inner_length > 0 && starts_with_ignoring_case(name, state.options.inner_path.data(), inner_length))
        name += inner_length;
    write_output_file(entry, data, stream, name);
}

void extract_flat(const PakEntry& entry, const EntryData& data, EntryStream* stream) {
    const char* name = entry.name.data();
    const char* last_backslash = std::strrchr(name, '\\');
    write_output_file(entry, data, stream, last_backslash != nullptr ? last_backslash + 1 : name);
}

}  // namespace

void run_extract_with_paths_command() {
    visit_archives({.heading = extracting_heading,
                    .loads_data = true,
                    .reports_corruption = true,
                    .writes_output = true,
                    .per_entry_action = extract_with_path});
}

void run_extract_flat_command() {
    visit_archives({.heading = extracting_heading,
                    .loads_data = true,
                    .reports_corruption = true,
                    .writes_output = true,
                    .per_entry_action = extract_flat});
}
