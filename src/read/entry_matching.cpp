#include <cstring>

#include "core/ascii_text.h"
#include "read/archive_visit.h"

bool entry_matches(const char* name, const char* const* patterns, std::int32_t count) {
    for (std::int32_t index = 0; index < count; ++index) {
        const char* pattern = patterns[index];
        if (std::strcmp(pattern, "*") == 0) return true;
        if (equal_ignoring_case(name, pattern)) return true;
        const std::size_t length = std::strlen(pattern);
        if (starts_with_ignoring_case(name, pattern, length) && name[length] == '\\') return true;
    }
    return false;
}
