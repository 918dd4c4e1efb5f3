/*
 * Ends the process. fatal releases the data, packed and directory buffers, prints the status's
 * message and exits with that status. finish_run releases the two pools and the directory image
 * and exits with 0. Neither function returns.
 */
#include "cli/exit_codes.h"

#include "cli/console.h"
#include "cli/program_state.h"
#include "platform/platform.h"

// Entry i is the message of status i, so the order must follow the ExitCode values.
const std::array<const char*, 11> message_table = {
    "",
    "\nIncorrect command or switch!\n",
    "\nCouldn't open list file!\n",
    "\nNot enough memory!\n",
    "\nCouldn't found specified Mirvak's PAK-archive!\n",
    "\nCouldn't recognize specified Mirvak's PAK-archive\n",
    "\nCouldn't create temporary file in the specified directory!\n",
    "\nCouldn't read file! Is it blocked?\n",
    "\nCouldn't write file! Not enough space?\n",
    "\nCouldn't update specified Mirvak's PAK-archive! All changes are lost!\n",
    "\nSpecified Mirvak's PAK-archive is corrupted!\n",
};

void fatal(ExitCode code) {
    state.data_buffer.reset();
    state.packed_buffer.reset();
    state.directory_image.reset();
    // The status number itself is the index into message_table.
    print_text(message_table[static_cast<int>(code)]);
    platform::exit_process(static_cast<int>(code));
}

void finish_run() {
    state.string_pool.bytes.reset();
    state.selection_pool.bytes.reset();
    state.directory_image.reset();
    platform::exit_process(static_cast<int>(ExitCode::Ok));
}
