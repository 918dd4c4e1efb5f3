/*
 * Runs a command by matching the first character of the command argument against a fixed table.
 * Only that character counts, so "add" and "a" run the same handler. A lower-case letter is
 * upper-cased first, and a character with no entry ends the run through fatal with code 1.
 */
#include "cli/dispatch.h"

#include <array>

#include "core/exit_codes.h"
#include "core/run_end.h"
#include "read/reading_commands.h"
#include "update/update_commands.h"

namespace {

struct CommandHandler {
    char letter;
    void (*run)();
};

constexpr std::array command_handlers = {
    CommandHandler{'A', run_add_command},
    CommandHandler{'U', run_add_command},
    CommandHandler{'M', run_move_command},
    CommandHandler{'D', run_delete_command},
    CommandHandler{'L', run_list_command},
    CommandHandler{'T', run_test_command},
    CommandHandler{'X', run_extract_with_paths_command},
    CommandHandler{'E', run_extract_flat_command},
};

}  // namespace

void dispatch_command(const char* command) {
    char letter = command[0];
    // Only ASCII lower-case letters are folded; every other byte is compared as it stands.
    if (letter >= 'a' && letter <= 'z') letter = static_cast<char>(letter - 'a' + 'A');
    for (const CommandHandler& handler : command_handlers) {
        if (handler.letter == letter) {
            handler.run();
            return;
        }
    }
    fatal(ExitCode::BadCommandOrSwitch);
}
