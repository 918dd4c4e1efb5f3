// Fuzz target: arbitrary bytes as an archive, then what "l", "t", "x" and
// an update ("a") do with it.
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

namespace {

namespace fs = std::filesystem;

constexpr const char* archive_name = "f.pak";
constexpr const char* added_name = "n.txt";
const std::string added_text = "A file added to whatever the archive held.\n";

// Nothing but these may exist in the scratch directory: the archive, the
// file to add, the destination of the extraction and the temporary archive
// that a failed update leaves.
void check_nothing_outside_destination() {
    static const std::set<std::string> allowed = {archive_name, added_name, "out", "Ondrell.tmp"};
    for (const fs::directory_entry& entry : fs::directory_iterator(harness::scratch_root())) {
        if (entry.path().filename() != "work") harness::fail("written outside the scratch directory", entry.path());
    }
    for (const fs::directory_entry& entry : fs::directory_iterator(".")) {
        if (allowed.count(entry.path().filename().string()) == 0)
            harness::fail("extraction wrote outside its destination", entry.path());
    }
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
    harness::run_command_line({"x", "-o", "-y", archive_name, "out\\"});
    check_nothing_outside_destination();
    const int status = harness::run_command_line({"a", "-m1", archive_name, added_name});
    check_update(status, data, size);

    std::error_code ignored;
    fs::remove_all("out", ignored);
    fs::remove("Ondrell.tmp", ignored);
    fs::remove(archive_name, ignored);
    return 0;
}
