// Selecting archive entries by name: the plain rule, and patterns with '*'
// and '?' on request (-w). ASCII letters are folded; every other byte must
// be equal.
#pragma once

#include <cstdint>

// True when `mask` names the entry `name`: equal to it, or a directory that
// holds it (the name continues with a backslash right after the mask).
bool mask_names_entry(const char* mask, const char* name);

// True when `pattern` selects `name`. '*' stands for any run of characters
// and '?' for one character, neither of them a backslash. A pattern without
// a backslash selects a name whose file name, or any of whose directories,
// it matches; one with a backslash matches the name from its start, whole
// or up to a backslash, so that a pattern of a directory selects everything
// below it.
bool pattern_selects(const char* pattern, const char* name);
