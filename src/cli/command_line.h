// Reading the command line into the run's state.
#pragma once

// Prints the banner, reads switches, archive argument, destination and masks
// into `state`, starts the archive search. Ends the run on a bad command line
// (usage text with status 1, or `fatal`).
void parse_command_line(int argc, char** argv);

void print_banner();
void print_usage();
