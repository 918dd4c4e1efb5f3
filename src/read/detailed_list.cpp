// "l" with -v: per entry its size, the bytes its block holds, their ratio to
// the size, how the block is stored and the name, in fixed columns; then
// the totals of the archive.

#include <cinttypes>
#include <cstdint>
#include <cstdio>

#include "core/console.h"
#include "read/archive_visit.h"
#include "read/reader_outcomes.h"
#include "read/reading_commands.h"

namespace {

struct Totals {
    std::int64_t size = 0;
    std::int64_t packed = 0;
};
Totals totals;

// The packed bytes in percent of the size, rounded: "-" for an empty entry,
// ">999%" past what the column holds.
void format_ratio(std::int64_t packed, std::int64_t size, char (&text)[24]) {
    if (size <= 0) {
        std::snprintf(text, sizeof text, "-");
        return;
    }
    const std::int64_t percent = (packed * 100 + size / 2) / size;
    if (percent > 999)
        std::snprintf(text, sizeof text, ">999%%");
    else
        std::snprintf(text, sizeof text, "%" PRId64 "%%", percent);
}

const char* method_name(const BlockMethod& method) {
    if (!method.inside_archive) return "missing";
    if (!method.deflated) return "stored";
    static const char* const levels[] = {"deflated:fastest", "deflated:fast", "deflated:default", "deflated:maximum"};
    return method.stream_level >= 0 && method.stream_level <= 3 ? levels[method.stream_level] : "deflated";
}

void list_entry_in_detail(ArchiveReader& reader, const PakEntry& entry) {
    const BlockMethod method = reader.read_block_method(entry);
    if (method.read_error) stop_run_if(ReaderStop::ReadError);
    char packed[24];
    char ratio[24];
    if (method.inside_archive) {
        std::snprintf(packed, sizeof packed, "%" PRIu32, method.packed_length);
        format_ratio(method.packed_length, entry.size, ratio);
        totals.packed += method.packed_length;
    } else {
        std::snprintf(packed, sizeof packed, "-");
        std::snprintf(ratio, sizeof ratio, "-");
    }
    if (entry.size > 0) totals.size += entry.size;
    print_format("%10d %10s %5s %-16s ", entry.size, packed, ratio, method_name(method));
    print_oem("%s\n", entry.name.data());
}

void print_totals() {
    char ratio[24];
    format_ratio(totals.packed, totals.size, ratio);
    print_text("---------- ---------- ----- ----------------\n");
    print_format("%10" PRId64 " %10" PRId64 " %5s\n", totals.size, totals.packed, ratio);
    totals = Totals{};
}

}  // namespace

void run_detailed_list_command() {
    totals = Totals{};
    visit_archives({.heading = "List of '%s':\n\n      Size     Packed Ratio Method           Name\n\n",
                    .loads_data = false,
                    .reports_corruption = false,
                    .per_entry_action = nullptr,
                    .block_action = list_entry_in_detail,
                    .after_walk = print_totals});
}
