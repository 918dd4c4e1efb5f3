#include "core/program_state.h"

#include <new>

ProgramState state;

void reset_state() {
    for (std::int32_t level = state.output_levels.count; level > 0; --level)
        platform::close_output_directory(state.output_levels.directories[level - 1]);
    if (state.output_destination != nullptr) platform::close_output_directory(state.output_destination);
    // Rebuilt in place: the record is several megabytes, too large for a
    // temporary on the stack.
    state.~ProgramState();
    new (&state) ProgramState{};
}
