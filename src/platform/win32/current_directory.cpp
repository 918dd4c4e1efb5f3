// The current directory: read as the system holds it, then given in the ANSI
// code page as the "A" functions of Windows would give it.

#include <cstring>
#include <vector>

#include "platform/platform.h"
#include "platform/win32/windows_api.h"

namespace platform {

std::size_t current_directory(char* buffer, std::size_t room, bool& exact) {
    exact = false;
    if (room == 0) return 0;
    // With too small a buffer the room needed, terminator included; on
    // success the length without it; 0 on failure.
    const DWORD needed = GetCurrentDirectoryW(0, nullptr);
    if (needed == 0) return 0;
    std::vector<WCHAR> wide(needed);
    const DWORD wide_length = GetCurrentDirectoryW(needed, wide.data());
    if (wide_length == 0 || wide_length >= needed) return 0;

    const int length = WideCharToMultiByte(CP_ACP, 0, wide.data(), -1, nullptr, 0, nullptr, nullptr);
    if (length <= 1 || static_cast<std::size_t>(length) > room) return 0;
    WideCharToMultiByte(CP_ACP, 0, wide.data(), -1, buffer, length, nullptr, nullptr);

    // Without best fit, a character that the page lacks needs the default
    // character; the two conversions agree only when none was replaced.
    std::vector<char> strict(static_cast<std::size_t>(length));
    BOOL used_default = FALSE;
    const int strict_length = WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, wide.data(), -1, strict.data(), length,
                                                  nullptr, &used_default);
    exact = strict_length == length && !used_default &&
            std::memcmp(strict.data(), buffer, static_cast<std::size_t>(length)) == 0;
    return static_cast<std::size_t>(length - 1);
}

}  // namespace platform
