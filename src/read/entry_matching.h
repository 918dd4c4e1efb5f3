// Which entries of an archive the masks select.
#pragma once

#include <cstdint>

// True when one of the `count` patterns selects `name`: the pattern "*", the
// name itself, or a directory of the name (ASCII letters ignoring case).
bool entry_matches(const char* name, const char* const* patterns, std::int32_t count);

// True when the run's masks select `name`: by entry_matches, or with -w as
// patterns (core/entry_patterns.h).
bool entry_selected(const char* name);
// True when the one mask `mask` selects `name` as entry_selected would.
bool mask_selects_entry(const char* mask, const char* name);
