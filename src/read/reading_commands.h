// The command handlers of the reading commands.
#pragma once

void run_list_command();
void run_detailed_list_command();  // "l" with -v
void run_test_command();
void run_extract_with_paths_command();
void run_extract_flat_command();
