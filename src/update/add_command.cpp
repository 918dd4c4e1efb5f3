// "a" and "u": the rebuild with the selected files added.

#include "update/update_commands.h"

#include "update/rebuild.h"

void run_add_command() { rebuild_archive(nullptr, "Adding to '%s':\n\n"); }
