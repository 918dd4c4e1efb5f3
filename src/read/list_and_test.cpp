#include "core/console.h"
#include "core/program_state.h"
#include "pak/reader.h"
#include "read/archive_visit.h"
#include "read/reading_commands.h"

namespace {

void list_entry() {
    print_format("%10d ", state.current_entry.size);
    print_oem("%s\n", state.current_entry.name.data());
}

void test_entry() {
    load_entry_data();
    print_text(state.data_error != 0 ? " CRC error!\n" : " Ok.\n");
    state.data_buffer.reset();
}

}  // namespace

void run_list_command() { visit_archives({"List of '%s':\n\n   Size    Name\n\n", list_entry}); }

void run_test_command() { visit_archives({"Testing '%s':\n\n", test_entry}); }
