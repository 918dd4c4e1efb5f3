// Test builds only (ONDRELL_FAULT_INJECTION): the file operations of the I/O
// seam fail, or the process dies, where environment variables ask for it.
//
//   ONDRELL_FAIL_OP     open, read, write, flush, truncate, close, rename,
//                       remove, mkdir, lock, stat, chmod or link: the kind
//                       of operation to fail
//   ONDRELL_FAIL_AT     N: the Nth operation of that kind fails (from 1)
//   ONDRELL_FAIL_MODE   once (the default): only that one; from: that one
//                       and every later one of its kind
//   ONDRELL_KILL_AT     N: the process kills itself with SIGKILL just before
//                       the Nth file operation of any kind
//   ONDRELL_FAULT_COUNT when set, the number of operations of each kind is
//                       written to standard error when the process ends
//   ONDRELL_FAULT_TRACE when set, every operation is written to standard
//                       error as "ondrell-op: <kind> <N> <path>"
//   ONDRELL_NO_UNNAMED_FILES
//                       when set, the file system is taken to make no file
//                       without a name (O_TMPFILE fails with EOPNOTSUPP)
//
// Every injected failure is reported on standard error as
// "ondrell-fault: <kind> <N> <path>", the path of the file concerned. In
// every other build `strike` is false and costs nothing.
#pragma once

#include <cstdio>

namespace platform::posix::faults {

enum class Operation {
    Open,
    Read,
    Write,
    Flush,
    Truncate,
    Close,
    Rename,
    Remove,
    MakeDirectory,
    Lock,
    Status,
    Permissions,
    Link
};

#ifdef ONDRELL_FAULT_INJECTION
// Counts one operation of `operation`'s kind on the file named `path` or
// open as `stream`; true when it must fail.
bool strike(Operation operation, const char* path);
bool strike(Operation operation, std::FILE* stream);
bool strike(Operation operation, int descriptor);
// The same for the name `name` inside the open directory `directory`.
bool strike(Operation operation, int directory, const char* name);
// True when files without a name are to be refused as by a file system
// that makes none.
bool unnamed_files_refused();
#else
constexpr bool strike(Operation, const char*) { return false; }
constexpr bool strike(Operation, std::FILE*) { return false; }
constexpr bool strike(Operation, int) { return false; }
constexpr bool strike(Operation, int, const char*) { return false; }
constexpr bool unnamed_files_refused() { return false; }
#endif

}  // namespace platform::posix::faults
