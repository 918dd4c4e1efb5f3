// The command handlers of the commands that rebuild an archive.
#pragma once

// "a" and "u": packs the selected files into the archive, replacing entries
// of the same name.
void run_add_command();

// "d": removes the entries that the masks name (masks are names here, not
// wildcards), and the entries below a name that is a directory in the
// archive.
void run_delete_command();

// "m": an add, then the selected files that the new archive holds are
// removed from the disk, each after a question unless -y is given.
void run_move_command();
