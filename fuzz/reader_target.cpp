// Fuzz target: arbitrary bytes as an archive, then what "l", "t", "x" (with
// an inner path, replacing files), "e" (keeping files) and an update ("a")
// do with it.
//
// Besides the sanitizers, the target checks what the program promises about
// a damaged or hostile archive: extraction creates nothing outside its
// destination; every file it writes holds exactly what an entry's block
// decodes to, whole and of the entry's size, never bytes that nothing
// decoded; one run writes at most 1032 bytes to files for each byte of the
// archive (deflate's greatest ratio: no block can be unpacked twice), and "l"
// and "t" write none; no console output holds a control byte but the line
// ends, and "l" and "t" print one line per entry; an update that fails
// leaves the archive byte for byte as it was; an update that succeeds leaves
// an archive that keeps every rule of the format and holds the added file
// first.

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "archive_check.h"
#include "harness.h"
#include "pak/deflate_library.h"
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

constexpr std::uint64_t deflate_max_ratio = 1032;

// A file's contents, told apart by their length and a hash.
using Contents = std::pair<std::size_t, std::size_t>;

Contents contents_of(std::string_view bytes) { return {bytes.size(), std::hash<std::string_view>{}(bytes)}; }

// What the blocks of the archive's entries decode to, where one decodes
// whole: a stored block's bytes, or a stream that the program's deflate
// library inflates to exactly the entry's size. The directory is read as far
// as it goes.
std::set<Contents> decodable_contents(const std::uint8_t* data, std::size_t size) {
    std::set<Contents> found;
    auto field = [&](std::size_t at, std::uint32_t& value) {
        if (at > size || size - at < 4) return false;
        value = read_le32(data + at);
        return true;
    };
    std::uint32_t count = 0;
    if (!field(8, count)) return found;
    std::size_t position = header_bytes;
    std::vector<std::uint8_t> plain;
    for (std::int32_t index = 0; index < static_cast<std::int32_t>(count); ++index) {
        std::uint32_t name_len = 0, entry_size = 0, offset = 0, flag = 0, packed_len = 0;
        if (!field(position, name_len) || name_len > static_cast<std::uint32_t>(max_name_len) ||
            !field(position + 4 + name_len, entry_size) || !field(position + 8 + name_len, offset))
            break;
        position += entry_fixed_bytes + name_len;
        if (!field(offset, flag) || static_cast<std::int32_t>(entry_size) < 0) continue;
        if (flag == block_stored) {
            if (size - offset - 4 >= entry_size)
                found.insert(contents_of({reinterpret_cast<const char*>(data) + offset + 4, entry_size}));
            continue;
        }
        if (!field(std::size_t{offset} + 4, packed_len) || size - offset - 8 < packed_len ||
            entry_size > deflate_max_ratio * packed_len)
            continue;
        plain.resize(entry_size);
        if (!inflate_buffer(data + offset + 8, packed_len, plain.data(), entry_size))
            found.insert(contents_of({reinterpret_cast<const char*>(plain.data()), entry_size}));
    }
    return found;
}

void check_extracted_files(const std::set<Contents>& decodable) {
    for (const char* destination : {"out", "flat"}) {
        std::error_code error;
        for (fs::recursive_directory_iterator it(destination, error), end; !error && it != end; it.increment(error)) {
            if (!it->is_regular_file()) continue;
            const std::vector<std::uint8_t> bytes = harness::read_file(it->path());
            if (decodable.count(contents_of({reinterpret_cast<const char*>(bytes.data()), bytes.size()})) == 0)
                harness::fail("an extracted file holds bytes that no entry decodes to", it->path());
        }
    }
}

// No control byte of a name reaches the console: only the program's own
// line ends.
void check_console(const char* command) {
    const std::string& output = harness::console_output();
    for (const char c : output) {
        const auto byte = static_cast<unsigned char>(c);
        if ((byte < 0x20 && byte != '\n') || byte == 0x7F)
            harness::fail("a control byte reached the console", std::string(command) + ": " + std::to_string(byte));
    }
}

// "l" and "t" print one line for each entry: 6 for the banner, the heading
// (4 lines for "l", 2 for "t"), the entries and 3 for the total; or the
// banner and 2 lines for an archive that is not recognized.
void check_line_count(const char* command, int status, const std::uint8_t* data, std::size_t size, const char* heading,
                      std::int64_t heading_lines) {
    if (status != 0) return;
    const std::string& output = harness::console_output();
    std::int64_t expected = 6 + 2;
    if (output.find(heading) != std::string::npos) {
        const auto count = size >= 12 ? static_cast<std::int32_t>(read_le32(data + 8)) : 0;
        expected = 6 + heading_lines + std::max(count, 0) + 3;
    }
    const auto lines = static_cast<std::int64_t>(std::count(output.begin(), output.end(), '\n'));
    if (lines != expected)
        harness::fail("a name broke a console line", std::string(command) + ": " + std::to_string(lines) + " lines, " +
                                                         std::to_string(expected) + " expected");
}

void check_file_bytes(const char* command, std::uint64_t most) {
    if (harness::file_bytes_written() > most)
        harness::fail("a run wrote more than its bound", std::string(command) + ": " +
                                                             std::to_string(harness::file_bytes_written()) +
                                                             " bytes, at most " + std::to_string(most));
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
    std::vector<std::uint8_t> plain(added_text.size());
    if (inflate_buffer(archive.data() + added.stored_at, added.stored_length, plain.data(),
                       static_cast<std::uint32_t>(plain.size())) ||
        !std::equal(added_text.begin(), added_text.end(), plain.begin()))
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
    const std::uint64_t extraction_bound = deflate_max_ratio * size;
    int status = harness::run_command_line({"l", archive_name});
    check_console("l");
    check_line_count("l", status, data, size, "List of '", 4);
    check_file_bytes("l", 0);
    status = harness::run_command_line({"t", archive_name});
    check_console("t");
    check_line_count("t", status, data, size, "Testing '", 2);
    check_file_bytes("t", 0);
    harness::run_command_line({"x", "-o", "-y", "-apdata", archive_name, "out\\"});
    check_console("x");
    check_file_bytes("x", extraction_bound);
    harness::run_command_line({"e", archive_name, "flat\\"});
    check_console("e");
    check_file_bytes("e", extraction_bound);
    check_nothing_outside_destination();
    check_extracted_files(decodable_contents(data, size));
    status = harness::run_command_line({"a", "-m1", archive_name, added_name});
    check_console("a");
    check_update(status, data, size);

    std::error_code ignored;
    fs::remove_all("out", ignored);
    fs::remove_all("flat", ignored);
    fs::remove("Ondrell.tmp", ignored);
    fs::remove(archive_name, ignored);
    return 0;
}
