// Mapping between the internal form of a path (ANSI bytes, '\' separators)
// and the native one (UTF-8, '/').
#pragma once

#include <string>
#include <string_view>

namespace platform::posix {

std::string native_path(const char* internal_path);

// A name as the file system gives it, in ANSI. A backslash in a native name
// becomes '?' as well: internally it would read as a separator and lead to
// another file. `exact` (when given) tells whether no '?' stands in for
// anything.
std::string ansi_from_native_name(std::string_view native_name, bool* exact = nullptr);

}  // namespace platform::posix
