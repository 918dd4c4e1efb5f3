// Fuzz target: arbitrary bytes as an archive, then what "l", "t", "x" (with
// an inner path, replacing files), "e" (keeping files) and an update ("a")
// do with it.
//
// Besides the sanitizers, the target checks what the program promises about
// a damaged archive: extraction creates nothing outside its destination; an
// update that fails leaves the archive byte for byte as it was; an update
// that succeeds leaves an archive that keeps every rule of the format and
// holds the added file first.

#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "archive_check.h"
#include "harness.h"
#include "pak/format.h"
#include "platform/platform.h"

namespace {

namespace fs = std::filesystem;

constexpr const char* archive_name = "f.pak";
constexpr const char* added_name = "n.txt";
const std::string added_text = "A file added to whatever the archive held.\n";

// Nothing but these may exist in the scratch directory: the archive, the
// file to add, the destinations of the extractions and the temporary
// archive that a failed update leaves.
void check_nothing_outside_destination() {
    static const std::set<std::string> allowed = {archive_name, added_name, "out", "flat", "Ondrell.tmp"};
    for (const fs::directory_entry& entry : fs::directory_iterator(harness::scratch_root())) {
        if (entry.path().filename() != "work") harness::fail("written outside the scratch directory", entry.path());
    }
    for (const fs::directory_entry& entry : fs::directory_iterator(".")) {
        if (allowed.count(entry.path().filename().string()) == 0)
            harness::fail("extraction wrote outside its destination", entry.path());
    }
}

struct OldEntry {
    std::string name;  // as stored
    std::int32_t size = 0;
    std::uint32_t flag = 0;
    std::string stored;  // the block's bytes after its header
};

std::uint32_t field_at(const std::uint8_t* data, std::size_t size, std::size_t at) {
    if (at > size || size - at < 4) harness::fail("an update accepted an archive cut short");
    return read_le32(data + at);
}

// The entries an update keeps, read the way the program reads them: the
// first `entry_count` records, each with its block; an entry is dropped when
// its name (cut at a zero byte, in the ANSI code page) is the added file's
// name or lies below it, ignoring the case of ASCII letters.
std::vector<OldEntry> surviving_entries(const std::uint8_t* data, std::size_t size) {
    std::vector<OldEntry> entries;
    const auto count = static_cast<std::int32_t>(field_at(data, size, 8));
    std::size_t position = header_bytes;
    for (std::int32_t index = 0; index < count; ++index) {
        OldEntry entry;
        const std::uint32_t name_len = field_at(data, size, position);
        if (name_len > static_cast<std::uint32_t>(max_name_len) || size - position < entry_fixed_bytes + name_len)
            harness::fail("an update accepted a damaged directory");
        entry.name.assign(reinterpret_cast<const char*>(data) + position + 4, name_len);
        entry.size = static_cast<std::int32_t>(field_at(data, size, position + 4 + name_len));
        const std::uint32_t offset = field_at(data, size, position + 8 + name_len);
        position += entry_fixed_bytes + name_len;

        std::string ansi = entry.name.substr(0, entry.name.find('\0'));
        platform::oem_to_ansi(ansi.data(), ansi.size());
        for (char& c : ansi) {
            if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        }
        if (ansi == added_name || ansi.rfind(std::string(added_name) + "\\", 0) == 0) continue;

        entry.flag = field_at(data, size, offset);
        std::size_t stored_at = std::size_t{offset} + 4;
        std::size_t stored_length = static_cast<std::uint32_t>(entry.size);
        if (entry.flag != block_stored) {
            stored_length = field_at(data, size, offset + 4);
            stored_at += 4;
        }
        if (stored_at > size || size - stored_at < stored_length) harness::fail("an update copied a block cut short");
        entry.stored.assign(reinterpret_cast<const char*>(data) + stored_at, stored_length);
        entries.push_back(entry);
    }
    return entries;
}

void check_update(int status, const std::uint8_t* data, std::size_t size) {
    const std::vector<std::uint8_t> archive = harness::read_file(archive_name);
    if (status != 0) {
        if (archive.size() != size || !std::equal(archive.begin(), archive.end(), data))
            harness::fail("a failed update changed the archive", "status " + std::to_string(status));
        return;
    }
    std::vector<harness::CheckedEntry> entries;
    const std::string violation = harness::format_violation(archive, entries);
    if (!violation.empty()) harness::fail("an update wrote a broken archive", violation);
    const harness::CheckedEntry& added = entries.front();
    if (added.name != added_name || added.flag != 1 || added.size != static_cast<std::int32_t>(added_text.size()))
        harness::fail("the added file is not the first entry");
    std::vector<std::uint8_t> plain(added_text.size() + 1);
    uLongf length = plain.size();
    if (uncompress(plain.data(), &length, archive.data() + added.stored_at, added.stored_length) != Z_OK ||
        length != added_text.size() || !std::equal(added_text.begin(), added_text.end(), plain.begin()))
        harness::fail("the added file's block does not hold the file");

    // Every surviving entry follows, in its old order, its block copied byte
    // for byte.
    const std::vector<OldEntry> kept = surviving_entries(data, size);
    if (kept.size() + 1 != entries.size()) harness::fail("an update lost or invented entries");
    for (std::size_t index = 0; index < kept.size(); ++index) {
        const harness::CheckedEntry& now = entries[index + 1];
        const OldEntry& before = kept[index];
        const std::string stored(reinterpret_cast<const char*>(archive.data()) + now.stored_at, now.stored_length);
        if (now.name != before.name || now.size != before.size || now.flag != before.flag || stored != before.stored)
            harness::fail("an update changed a surviving entry", std::to_string(index));
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    harness::enter_scratch_directory("reader");
    harness::write_file(added_name, reinterpret_cast<const std::uint8_t*>(added_text.data()), added_text.size());
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    harness::write_file(archive_name, data, size);
    harness::run_command_line({"l", archive_name});
    harness::run_command_line({"t", archive_name});
    harness::run_command_line({"x", "-o", "-y", "-apdata", archive_name, "out\\"});
    harness::run_command_line({"e", archive_name, "flat\\"});
    check_nothing_outside_destination();
    const int status = harness::run_command_line({"a", "-m1", archive_name, added_name});
    check_update(status, data, size);

    std::error_code ignored;
    fs::remove_all("out", ignored);
    fs::remove_all("flat", ignored);
    fs::remove("Ondrell.tmp", ignored);
    fs::remove(archive_name, ignored);
    return 0;
}
