// Problems that a run reports on a line and then goes on: an entry's data
// damaged, a file, entry or archive refused or not opened, a mask that
// selected nothing. With -s a run that reaches its end leaves with a status
// that tells the gravest of them; without it the status stays 0.
#pragma once

#include <cstdint>

#include "core/exit_codes.h"

enum class Problem { DataDamaged, SomethingRefused };

void note_problem(Problem problem);

// Whether masks are watched: with -s only, as watching them costs a test of
// every mask not yet used against each selected name.
bool masks_watched();
// Called once the masks are complete, before the command runs.
void watch_user_masks();
// The user's mask `index` (masks the selection appends are not the user's)
// selected something.
void note_mask_used(std::int32_t index);
// Forgets what selected something so far: a delete searches its masks as
// files first, but only the entries it removes count.
void forget_masks_used();
// Marks each of the user's masks not yet used that `selects` `name`.
void note_masks_selecting(const char* name, bool (*selects)(const char* mask, const char* name));

// With -s: DataDamaged, SomethingRefused or NothingSelected, the gravest
// (lowest) of the problems met; otherwise, or without any, Ok.
ExitCode telling_status();
