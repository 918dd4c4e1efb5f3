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
