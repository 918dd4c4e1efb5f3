// Exit statuses and the messages that go with them.
#pragma once

#include <array>

enum class ExitCode : int {
    Ok = 0,
    BadCommandOrSwitch = 1,
    ListFileError = 2,
    OutOfMemory = 3,
    ArchiveNotFound = 4,
    ArchiveNotRecognized = 5,
    TempFileError = 6,
    ReadError = 7,
    WriteError = 8,
    UpdateFailed = 9,
    ArchiveCorrupted = 10,  // printed after a walk; as a status only with -s
    // With -s, the status of a run that reached its end after reporting a
    // problem on a line (core/run_problems.h).
    DataDamaged = 10,
    SomethingRefused = 11,
    NothingSelected = 12,
};

extern const std::array<const char*, 11> message_table;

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

// Runs `body` as one whole run and returns its exit status: 0 when the body
// returns, otherwise the code the run was ended with. The run's state is
// fresh again afterwards.
template <typename Body>
int run_to_end(Body&& body) {
    int status = static_cast<int>(ExitCode::Ok);
    try {
        body();
    } catch (const RunEnd& end) {
        status = static_cast<int>(end.code);
    }
    finish_run();
    return status;
}
