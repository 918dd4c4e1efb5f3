// The directories of an extracted file below the destination.
#pragma once

#include "platform/platform.h"

// True when `part`, appended to the destination directory, names something
// inside that directory other than the directory itself: it is not empty,
// does not start at a root, names no drive or data stream (no ':') and has no
// ".." component that climbs out.
bool stays_inside_destination(const char* part);

// Enters the directories of `part` (a name relative to `extract_dir`) below
// the destination, making each where nothing has its name, never through a
// link, and leaves `file_name` at the last component. nullptr when a level
// cannot be made or entered, or a component is a name this system cannot
// create. The directories stay open for the next call, which reuses those
// its name shares, and close when the run ends: the result serves until
// then.
platform::OutputDirectory* enter_output_directories(const char* part, const char*& file_name);
