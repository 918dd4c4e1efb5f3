// The process: its arguments, one run of the command they name, and the
// status it ends with.

#include "cli/command_line.h"
#include "cli/dispatch.h"
#include "core/console.h"
#include "core/exit_codes.h"
#include "core/run_end.h"
#include "core/run_problems.h"
#include "platform/platform.h"

int main(int argc, char** argv) {
    platform::start_process();
    const int status = run_to_end([&] {
        char** arguments = platform::internal_arguments(argc, argv);
        if (arguments == nullptr) fatal(ExitCode::OutOfMemory);
        parse_command_line(argc, arguments);
        dispatch_command(arguments[1]);
        // Output that could not be shown is reported once the work is done.
        stop_if_console_failed();
        // With -s, problems reported on their lines give the status.
        const ExitCode told = telling_status();
        if (told != ExitCode::Ok) end_run(told);
    });
    platform::exit_process(status);
}
