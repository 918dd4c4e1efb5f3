/*
 * Keeps the run's problem flags and the count of user masks that selected nothing in `state`, for
 * telling_status to turn into an exit code at the run's end. watch_user_masks fixes which masks
 * are the user's, so it must come after the last user mask is appended.
 */
#include "core/run_problems.h"

#include <algorithm>
#include <cstddef>

#include "core/program_state.h"

void note_problem(Problem problem) {
    if (problem == Problem::DataDamaged)
        state.data_damaged = true;
    else
        state.something_refused = true;
}

bool masks_watched() { return state.options.telling_status; }

void watch_user_masks() {
    state.user_mask_count = state.mask_count;
    state.unused_mask_count = state.mask_count;
}

void note_mask_used(std::int32_t index) {
    if (index < 0 || index >= state.user_mask_count) return;
    const auto slot = static_cast<std::size_t>(index);
    // A mask that selects twice is counted down only once, so unused_mask_count never drops below
    // zero.
    if (state.mask_used[slot]) return;
    state.mask_used[slot] = true;
    --state.unused_mask_count;
}

void forget_masks_used() {
    std::fill(state.mask_used.begin(), state.mask_used.end(), false);
    state.unused_mask_count = state.user_mask_count;
}

void note_masks_selecting(const char* name, bool (*selects)(const char* mask, const char* name)) {
    // Stops once every mask is used, sparing further selects calls.
    for (std::int32_t index = 0; index < state.user_mask_count && state.unused_mask_count > 0; ++index) {
        if (!state.mask_used[static_cast<std::size_t>(index)] &&
            selects(state.mask_list[static_cast<std::size_t>(index)], name))
            note_mask_used(index);
    }
}

ExitCode telling_status() {
    if (!state.options.telling_status) return ExitCode::Ok;
    if (state.data_damaged) return ExitCode::DataDamaged;
    if (state.something_refused) return ExitCode::SomethingRefused;
    return state.unused_mask_count > 0 ? ExitCode::NothingSelected : ExitCode::Ok;
}
