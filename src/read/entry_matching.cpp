/*
 * Decides whether an entry name is selected by the run's masks: with the wildcards option each
 * mask goes to pattern_selects; otherwise entry_matches takes "*" as every name and asks
 * mask_names_entry of the others.
 */
#include "read/entry_matching.h"

#include <cstring>

#include "core/entry_patterns.h"
#include "core/program_state.h"

bool entry_matches(const char* name, const char* const* patterns, std::int32_t count) {
    for (std::int32_t index = 0; index < count; ++index) {
        const char* pattern = patterns[index];
        if (std::strcmp(pattern, "*") == 0) return true;
        if (mask_names_entry(pattern, name)) return true;
    }
    return false;
}

bool mask_selects_entry(const char* mask, const char* name) {
    // The single mask is passed as a list of one, so it follows the same rule as entry_selected.
    return state.options.wildcards ? pattern_selects(mask, name) : entry_matches(name, &mask, 1);
}

bool entry_selected(const char* name) {
    // With a mask_count of zero, neither branch selects anything.
    if (!state.options.wildcards) return entry_matches(name, state.mask_list.data(), state.mask_count);
    for (std::int32_t index = 0; index < state.mask_count; ++index)
        if (pattern_selects(state.mask_list[static_cast<std::size_t>(index)], name)) return true;
    return false;
}
