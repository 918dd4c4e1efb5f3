/*
 * Appends masks to the run's fixed-size table; a full table ends the run as out of memory.
 */
#include "core/mask_table.h"

#include "core/console.h"
#include "core/exit_codes.h"
#include "core/run_end.h"
#include "core/program_state.h"

void append_mask(const char* mask) {
    if (state.mask_count >= table_slots) {
        print_text("\nToo many file masks: at most 65600 fit.");
        fatal(ExitCode::OutOfMemory);
    }
    state.mask_list[static_cast<std::size_t>(state.mask_count++)] = mask;
}
