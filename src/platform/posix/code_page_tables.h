// The byte tables behind every text conversion of the POSIX platform layer:
// ANSI = Windows-1252, OEM = code page 437, native = UTF-8.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace platform::posix {

struct Utf8Sequence {
    std::uint8_t length = 0;
    std::array<char, 4> bytes = {};
};

struct CodePageTables {
    std::array<std::uint8_t, 256> ansi_to_oem = {};
    std::array<std::uint8_t, 256> oem_to_ansi = {};
    // Whether the byte has an exact counterpart in the other page.
    std::array<bool, 256> ansi_exact_in_oem = {};
    std::array<bool, 256> oem_exact_in_ansi = {};
    // Unicode code point of each byte; 0 where it is unknown (no converter).
    std::array<char32_t, 256> ansi_code = {};
    std::array<char32_t, 256> oem_code = {};
    // UTF-8 form of each byte ("?" where the code point is unknown).
    std::array<Utf8Sequence, 256> ansi_utf8 = {};
    std::array<Utf8Sequence, 256> oem_utf8 = {};
};

// Built once, at the first call.
const CodePageTables& code_page_tables();

// The ANSI byte that holds `code` exactly, or -1 when there is none.
int ansi_byte_for(char32_t code);

// UTF-8 text to ANSI. A character that ANSI cannot hold, and every byte that
// is not part of valid UTF-8, becomes '?', and `exact` (when given) is set
// to false. Separators are left alone.
std::string ansi_from_utf8(std::string_view text, bool* exact = nullptr);

}  // namespace platform::posix
