#include "core/run_end.h"

#include "core/console.h"
#include "core/exit_codes.h"
#include "core/program_state.h"

void end_run(ExitCode code) { throw RunEnd{code}; }

void fatal(ExitCode code) {
    print_text(message_table[static_cast<int>(code)]);
    end_run(code);
}

void finish_run() { reset_state(); }
