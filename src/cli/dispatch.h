// Running the command handler that the command letter selects.
#pragma once

// Runs the handler of the command argument's first character (ASCII letters
// ignoring case); any other character ends the run with code 1.
void dispatch_command(const char* command);
