#include "core/exit_codes.h"

#include "core/console.h"
#include "core/program_state.h"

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

void end_run(ExitCode code) { throw RunEnd{code}; }

void fatal(ExitCode code) {
    print_text(message_table[static_cast<int>(code)]);
    end_run(code);
}

void finish_run() { reset_state(); }
