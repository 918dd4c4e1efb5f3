// Test builds only: with ONDRELL_EXIT_THROWS defined (the fuzzing build),
// `exit_process` throws a ProcessExit instead of ending the process, so that
// a harness can run the program many times in one process and go on after
// each run's end.
#pragma once

namespace platform {

struct ProcessExit {
    int code;
};

}  // namespace platform
