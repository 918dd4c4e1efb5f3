#include "core/program_state.h"

#include <new>

ProgramState state;

void reset_state() {
    for (platform::File* file : {state.archive_file, state.temp_file, state.output_file}) {
        if (file != nullptr) platform::file_close(file);
    }
    if (state.archive_search != nullptr) platform::find_close(state.archive_search);
    // Rebuilt in place: the record is several megabytes, too large for a
    // temporary on the stack.
    state.~ProgramState();
    new (&state) ProgramState{};
}
