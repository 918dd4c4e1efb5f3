// Name matching with '*' and '?' the way the Windows file search does it.

#include <cstring>

#include "platform/platform.h"

namespace platform {

namespace {

char fold_ascii(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

}  // namespace

bool wildcard_match(const char* pattern, const char* name) {
    if (std::strcmp(pattern, "*.*") == 0) return true;
    // Greedy scan that falls back to the most recent '*' on a mismatch: at
    // most (pattern length x name length) steps, never exponential.
    const char* after_star = nullptr;
    const char* star_resume = nullptr;
    while (*name != '\0') {
        if (*pattern == '*') {
            after_star = ++pattern;
            star_resume = name;
        } else if (*pattern != '\0' && (*pattern == '?' || fold_ascii(*pattern) == fold_ascii(*name))) {
            ++pattern;
            ++name;
        } else if (after_star != nullptr) {
            pattern = after_star;
            name = ++star_resume;
        } else {
            return false;
        }
    }
    while (*pattern == '*') ++pattern;
    return *pattern == '\0';
}

}  // namespace platform
