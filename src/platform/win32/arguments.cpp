// The command line: Windows hands it over in ANSI already, with its own
// separators, so nothing needs converting. Whether an argument lost a
// character on the way is told by the wide command line it came from.

#include <cstring>
#include <vector>

#include "platform/platform.h"
#include "platform/win32/windows_api.h"

#include <shellapi.h>

// The MinGW-w64 start-up code would expand wildcards in the arguments; the
// program searches them itself.
extern "C" {
int _dowildcard = 0;
}

namespace platform {

namespace {

// Of the last set of arguments handed over.
std::vector<bool> exact_arguments;

enum class Conversion { Exact, Inexact, Other };

// Converts `wide` to the ANSI page without best fit: Exact when that needs
// no default character and gives `narrow`, Inexact when it needs one, Other
// when it gives another text (the two were split differently).
Conversion conversion(const WCHAR* wide, const char* narrow) {
    BOOL used_default = FALSE;
    const int length = WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, wide, -1, nullptr, 0, nullptr, &used_default);
    if (length <= 0) return Conversion::Other;
    if (used_default) return Conversion::Inexact;
    std::vector<char> converted(static_cast<std::size_t>(length));
    WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, wide, -1, converted.data(), length, nullptr, nullptr);
    return std::strcmp(converted.data(), narrow) == 0 ? Conversion::Exact : Conversion::Other;
}

}  // namespace

void normalize_separators(char*) {}

char** internal_arguments(int argc, char** argv) {
    exact_arguments.assign(static_cast<std::size_t>(argc), true);
    // The C run-time splits the ANSI command line as Windows splits the wide
    // one; where the two disagree, an argument counts as exact only when the
    // whole command line is.
    const bool whole_line_exact = conversion(GetCommandLineW(), GetCommandLineA()) == Conversion::Exact;
    int wide_count = 0;
    LPWSTR* wide = CommandLineToArgvW(GetCommandLineW(), &wide_count);
    for (int index = 0; index < argc; ++index) {
        const Conversion own =
            wide != nullptr && wide_count == argc ? conversion(wide[index], argv[index]) : Conversion::Other;
        exact_arguments[static_cast<std::size_t>(index)] =
            own == Conversion::Exact || (own == Conversion::Other && whole_line_exact);
    }
    if (wide != nullptr) LocalFree(wide);
    return argv;
}

bool argument_exact(int index) {
    return index < 0 || static_cast<std::size_t>(index) >= exact_arguments.size() ||
           exact_arguments[static_cast<std::size_t>(index)];
}

}  // namespace platform
