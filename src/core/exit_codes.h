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
    // With -s, the status of a run that reached its end after reporting a
    // problem on a line (core/run_problems.h). The message of DataDamaged is
    // the line printed after the walk of an archive with damaged data; the
    // run goes on after it.
    DataDamaged = 10,
    SomethingRefused = 11,
    NothingSelected = 12,
};

// The message of each status up to DataDamaged, by status; the statuses
// above it have none.
extern const std::array<const char*, 11> message_table;
