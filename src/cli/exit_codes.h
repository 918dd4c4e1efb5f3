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
    ArchiveCorrupted = 10,  // printed after a walk, never an exit status
};

extern const std::array<const char*, 11> message_table;

// Releases the large buffers, prints the message of `code` and ends the
// process with it. Files are not closed or removed here: a caller that must
// close or remove one does so first.
[[noreturn]] void fatal(ExitCode code);

// The common end of a run that reached its end: releases the pools and the
// directory image and ends the process with status 0.
[[noreturn]] void finish_run();
