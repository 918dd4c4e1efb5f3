// The command handlers of the reading commands.
#pragma once

void run_list_command();
void run_test_command();
