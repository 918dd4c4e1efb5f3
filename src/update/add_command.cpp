// "a" and "u": the rebuild with the selected files added.

#include "update/rebuild.h"
#include "update/update_commands.h"

void run_add_command() { rebuild_archive(nullptr, "Adding to '%s':\n\n"); }
