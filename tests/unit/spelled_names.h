// Names of parameterized cases spelled out from their texts, as GoogleTest
// takes them (letters, digits and '_'): "*.pak" becomes "star_dot_pak".
#pragma once

#include <cstdio>
#include <string>

inline std::string spelled(const std::string& text) {
    // An empty text becomes "nothing" so that it still yields a visible part of the name.
    if (text.empty()) return "nothing";
    std::string out;
    const auto word = [&out](const char* w) {
        // A word is set off by '_' from any letters before it and always ends in '_'. For example,
        // "a*b" gives "a", then "a_star_", then "a_star_b".
        if (!out.empty() && out.back() != '_') out += '_';
        out += w;
        out += '_';
    };
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) {
            out += c;
        } else if (c == '*') {
            word("star");
        } else if (c == '?') {
            word("query");
        } else if (c == '.') {
            word("dot");
        } else if (c == '\\') {
            word("backslash");
        } else {
            char hex[8];
            // The cast to unsigned char keeps bytes above 0x7F at two hex digits.
            std::snprintf(hex, sizeof hex, "x%02X", byte);
            word(hex);
        }
    }
    while (!out.empty() && out.back() == '_') out.pop_back();
    // The trailing '_' has been trimmed, so "a." gives "a_dot".
    return out;
}
