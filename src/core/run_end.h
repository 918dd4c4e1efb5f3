// How a run ends early (`end_run`, `fatal`) and the frame that every run
// goes through (`run_to_end`).
#pragma once

#include <new>

#include "core/exit_codes.h"

// What ends a run early: thrown by `end_run` and `fatal`, caught only by
// `run_to_end`.
struct RunEnd {
    ExitCode code;
};

// Ends the run with `code` and no message of its own.
[[noreturn]] void end_run(ExitCode code);

// Prints the message of `code` and ends the run with it. Files are not
// removed here: a caller that must remove one does so first.
[[noreturn]] void fatal(ExitCode code);

// The common end of every run, whether it reached its end or was ended:
// closes what the run left open and releases its state.
void finish_run();

// Prints the message of `code` without ending anything; returns the status.
int report_fatal(ExitCode code);

// Runs `body` as one whole run and returns its exit status: 0 when the body
// returns, otherwise the code the run was ended with. The run's state is
// fresh again afterwards. Memory that an allocation of the standard library
// did not find ends the run as any memory found missing does, with what the
// run holds (the temporary archive, a file being written) unwound.
template <typename Body>
int run_to_end(Body&& body) {
    int status = static_cast<int>(ExitCode::Ok);
    try {
        body();
    } catch (const RunEnd& end) {
        status = static_cast<int>(end.code);
    } catch (const std::bad_alloc&) {
        status = report_fatal(ExitCode::OutOfMemory);
    }
    finish_run();
    return status;
}
