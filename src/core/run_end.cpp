/*
 * Ends runs by throwing RunEnd, after printing the code's message for fatal ends, and resets state
 * afterwards.
 */
#include "core/run_end.h"

#include <cstddef>

#include "core/console.h"
#include "core/exit_codes.h"
#include "core/program_state.h"

void end_run(ExitCode code) { throw RunEnd{code}; }

int report_fatal(ExitCode code) {
    const auto index = static_cast<std::size_t>(code);
    // Codes past the table print nothing.
    if (index < message_table.size()) print_text(message_table[index]);
    return static_cast<int>(code);
}

void fatal(ExitCode code) { end_run(static_cast<ExitCode>(report_fatal(code))); }

void finish_run() { reset_state(); }
