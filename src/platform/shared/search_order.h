// The order in which a wildcard search hands out its hits, the same on every
// system whatever order the file system keeps.
#pragma once

#include <string_view>

namespace platform::shared {

// Names ignoring the case of ASCII letters (folded to upper case, so '_'
// sorts after the letters), ties broken by the bytes themselves.
bool name_before(std::string_view a, std::string_view b);

}  // namespace platform::shared
