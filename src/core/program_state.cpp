#include "core/program_state.h"

#include <new>

ProgramState state;

void reset_state() {
    if (state.archive_file != nullptr) platform::file_close(state.archive_file);
    // An output file not finished never takes its name.
    platform::discard_output_file(state.output_file);
    for (std::int32_t level = state.output_levels.count; level > 0; --level)
        platform::close_output_directory(state.output_levels.directories[level - 1]);
    if (state.output_destination != nullptr) platform::close_output_directory(state.output_destination);
    // Rebuilt in place: the record is several megabytes, too large for a
    // temporary on the stack.
    state.~ProgramState();
    new (&state) ProgramState{};
}
