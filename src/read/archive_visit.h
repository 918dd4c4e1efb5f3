// The loop of the reading commands over every archive that the archive
// argument names and every entry that the masks select.
#pragma once

#include <cstdint>

// A reading command: its heading (one "%s" for the archive's path) and what
// it does with each selected entry.
struct ReadCommand {
    const char* heading;
    void (*per_entry_action)();
};

// Visits every archive hit of the archive search.
void visit_archives(const ReadCommand& command);

// True when one of the `count` patterns selects `name`: the pattern "*", the
// name itself, or a directory of the name (ASCII letters ignoring case).
bool entry_matches(const char* name, const char* const* patterns, std::int32_t count);
