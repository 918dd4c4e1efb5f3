// ANSI <-> OEM through the conversion functions of Windows itself.

#include <algorithm>
#include <array>

#include "platform/platform.h"
#include "platform/win32/windows_api.h"

namespace platform {

namespace {

using BufferConversion = BOOL(WINAPI*)(LPCSTR, LPSTR, DWORD);

// The buffer functions take a 32-bit length; a longer text goes in pieces.
void convert_in_pieces(char* text, std::size_t length, BufferConversion convert) {
    constexpr std::size_t piece_limit = 0x7FFFFFFF;
    while (length > 0) {
        const std::size_t piece = std::min(length, piece_limit);
        convert(text, text, static_cast<DWORD>(piece));
        text += piece;
        length -= piece;
    }
}

}  // namespace

// Both functions convert in place when source and destination are the same.
void ansi_to_oem(char* text) { CharToOemA(text, text); }

void oem_to_ansi(char* text) { OemToCharA(text, text); }

void ansi_to_oem(char* text, std::size_t length) { convert_in_pieces(text, length, CharToOemBuffA); }

void oem_to_ansi(char* text, std::size_t length) { convert_in_pieces(text, length, OemToCharBuffA); }

namespace {

// Whether each byte of code page `from` has an exact counterpart in code page
// `to`: converted without best fit, no default character is needed. Both
// pages hold one character per byte.
std::array<bool, 256> exact_bytes(UINT from, UINT to) {
    std::array<bool, 256> exact = {};
    for (unsigned byte = 1; byte < 256; ++byte) {
        const char narrow = static_cast<char>(byte);
        WCHAR wide = 0;
        char converted = 0;
        BOOL used_default = FALSE;
        exact[byte] =
            MultiByteToWideChar(from, 0, &narrow, 1, &wide, 1) == 1 &&
            WideCharToMultiByte(to, WC_NO_BEST_FIT_CHARS, &wide, 1, &converted, 1, nullptr, &used_default) == 1 &&
            !used_default;
    }
    return exact;
}

bool all_exact(const char* text, std::size_t length, const std::array<bool, 256>& exact) {
    return std::all_of(text, text + length, [&](char c) { return exact[static_cast<unsigned char>(c)]; });
}

}  // namespace

bool exact_in_oem(const char* ansi_text, std::size_t length) {
    static const std::array<bool, 256> exact = exact_bytes(CP_ACP, CP_OEMCP);
    return all_exact(ansi_text, length, exact);
}

bool exact_in_ansi(const char* oem_text, std::size_t length) {
    static const std::array<bool, 256> exact = exact_bytes(CP_OEMCP, CP_ACP);
    return all_exact(oem_text, length, exact);
}

}  // namespace platform
