// Checks an archive that the program wrote against every rule of the format.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace harness {

struct CheckedEntry {
    std::string name;  // as stored
    std::int32_t size = 0;
    std::uint32_t flag = 0;
    std::size_t stored_at = 0;      // where the block's bytes after its header begin
    std::uint32_t stored_length = 0;
};

// Empty when `archive` keeps every rule: the header "PAK " with a zero word
// and a count of at least 1, that many records whose names hold 0 to 259
// bytes, the first block right after the directory, every block where the
// one before ends and wholly inside the file, and nothing after the last
// block. Otherwise the first rule broken. `entries` receives the entries.
std::string format_violation(const std::vector<std::uint8_t>& archive, std::vector<CheckedEntry>& entries);

}  // namespace harness
