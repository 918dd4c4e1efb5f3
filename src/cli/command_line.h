// Reading the command line into the run's state.
#pragma once

#include <cstddef>

// Prints the banner, reads switches, archive argument, destination and masks
// into `state`, starts the archive search. Ends the process on a bad command
// line (usage text with status 1, or `fatal`).
void parse_command_line(int argc, char** argv);

// Loads one list file into the string pool and appends its lines to the masks.
void read_list_file(const char* name);

// Appends a mask to `state.mask_list`; a full table ends the run.
void append_mask(const char* mask);

// Carves a copy of `text` (of `length` bytes) in the string pool right after
// the text at the pool's cursor and moves the cursor to it. Returns nullptr
// when it does not fit.
char* carve_in_pool(const char* text, std::size_t length);

void print_banner();
void print_usage();
