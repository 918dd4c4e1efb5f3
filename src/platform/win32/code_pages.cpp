// ANSI <-> OEM through the conversion functions of Windows itself.

#include <algorithm>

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

}  // namespace platform
