// "l" (list) and "t" (test): the per-entry actions of the two reading
// commands that write nothing out.

#include "core/console.h"
#include "core/program_state.h"
#include "read/archive_visit.h"
#include "read/reading_commands.h"

namespace {

void list_entry(const PakEntry& entry, const EntryData&, EntryStream*) {
    print_format("%10d ", entry.size);
    print_oem("%s\n", entry.name.data());
}

// An entry without memory for its data is reported on its line; the test
// goes on with the next one. The data was checked ahead (a large entry's
// read to its end), and only its outcome comes here.
void test_entry(const PakEntry&, const EntryData& data, EntryStream* stream) {
    if (stream != nullptr) stream->drain();
    const bool damaged = data.data_error || (stream != nullptr && stream->data_error());
    print_text(data.out_of_memory ? " Not enough memory!\n" : damaged ? " CRC error!\n" : " Ok.\n");
}

}  // namespace

void run_list_command() {
    if (state.options.detailed_list) {
        run_detailed_list_command();
        return;
    }
    visit_archives({.heading = "List of '%s':\n\n   Size    Name\n\n",
                    .loads_data = false,
                    .reports_corruption = false,
                    .per_entry_action = list_entry});
}

void run_test_command() {
    visit_archives({.heading = "Testing '%s':\n\n",
                    .loads_data = true,
                    .reports_corruption = false,
                    .needs_outcome_only = true,
                    .per_entry_action = test_entry});
}
