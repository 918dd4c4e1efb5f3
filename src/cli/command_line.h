// Reading the command line into the run's state.
#pragma once

// Prints the banner, reads switches, archive argument, destination and masks
// into `state`. Ends the run on a bad command line
// (usage text with status 1, or `fatal`).
// A command of "--help" (also "-h", "-?", "/?") prints the banner and the
// usage text, "--version" the program's and the libraries' versions; both
// end the run with status 0.
void parse_command_line(int argc, char** argv);

void print_banner();
void print_usage();
// The usage text with the lines of the switches beyond it.
void print_help();
void print_version();
