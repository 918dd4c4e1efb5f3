#include "core/entry_patterns.h"

#include <cstring>

#include "core/ascii_text.h"

namespace {

// One part of a name or a pattern, between backslashes.
struct Part {
    const char* begin;
    const char* end;
};

Part part_at(const char* begin) {
    const char* end = begin;
    while (*end != '\0' && *end != '\\') ++end;
    return {begin, end};
}

// Matches one pattern part against one name part. On a mismatch the scan
// goes back to the most recent '*' and lets it take one character more: at
// most (pattern length x name length) steps, never exponential.
bool part_matches(Part pattern, Part name) {
    const char* p = pattern.begin;
    const char* n = name.begin;
    const char* after_star = nullptr;
    const char* star_resume = nullptr;
    while (n != name.end) {
        if (p != pattern.end && *p == '*') {
            after_star = ++p;
            star_resume = n;
        } else if (p != pattern.end && (*p == '?' || ascii_lower(*p) == ascii_lower(*n))) {
            ++p;
            ++n;
        } else if (after_star != nullptr) {
            p = after_star;
            n = ++star_resume;
        } else {
            return false;
        }
    }
    while (p != pattern.end && *p == '*') ++p;
    return p == pattern.end;
}

}  // namespace

bool mask_names_entry(const char* mask, const char* name) {
    if (equal_ignoring_case(name, mask)) return true;
    const std::size_t length = std::strlen(mask);
    return starts_with_ignoring_case(name, mask, length) && name[length] == '\\';
}

bool pattern_selects(const char* pattern, const char* name) {
    if (std::strchr(pattern, '\\') == nullptr) {
        const Part whole{pattern, pattern + std::strlen(pattern)};
        for (const char* begin = name;;) {
            const Part part = part_at(begin);
            if (part_matches(whole, part)) return true;
            if (*part.end == '\0') return false;
            begin = part.end + 1;
        }
    }
    const char* p = pattern;
    const char* n = name;
    for (;;) {
        const Part pattern_part = part_at(p);
        const Part name_part = part_at(n);
        if (!part_matches(pattern_part, name_part)) return false;
        if (*pattern_part.end == '\0') return true;  // the whole name, or a directory of it
        if (*name_part.end == '\0') return false;    // the pattern is deeper than the name
        p = pattern_part.end + 1;
        n = name_part.end + 1;
    }
}
