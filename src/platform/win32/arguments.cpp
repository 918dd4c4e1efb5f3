// The command line: Windows hands it over in ANSI already, with its own
// separators, so nothing needs converting.

#include "platform/platform.h"

// The MinGW-w64 start-up code would expand wildcards in the arguments; the
// program searches them itself.
extern "C" {
int _dowildcard = 0;
}

namespace platform {

void normalize_separators(char*) {}

char** internal_arguments(int, char** argv) { return argv; }

}  // namespace platform
