// The command handlers of the commands that rebuild an archive.
#pragma once

// "a" and "u": packs the selected files into the archive, replacing entries
// of the same name.
void run_add_command();
