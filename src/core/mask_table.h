// The run's table of file masks, filled from the command line, list files
// and the directories that an update's selection finds.
#pragma once

// Appends a mask to `state.mask_list`; a full table ends the run with code 3.
void append_mask(const char* mask);
