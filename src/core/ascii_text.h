// Comparing texts with the ASCII letters folded; every other byte must be
// equal. No locale rules apply.
#pragma once

#include <cstddef>

inline char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

inline bool equal_ignoring_case(const char* a, const char* b) {
    for (; *a != '\0' && *b != '\0'; ++a, ++b)
        if (ascii_lower(*a) != ascii_lower(*b)) return false;
    return *a == *b;
}

// True when the first `length` characters of `text` equal `prefix`.
inline bool starts_with_ignoring_case(const char* text, const char* prefix, std::size_t length) {
    for (std::size_t i = 0; i < length; ++i) {
        if (text[i] == '\0' || ascii_lower(text[i]) != ascii_lower(prefix[i])) return false;
    }
    return true;
}
