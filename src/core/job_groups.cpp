/*
 * Splits items into consecutive jobs in one pass. A new job starts whenever the current job is
 * full in item count or in weight.
 */
#include "core/job_groups.h"

int group_consecutive(int count, std::uint64_t (*weight)(int item, const void* context), const void* context,
                      int* starts, std::uint64_t* weights) {
    int jobs = 0, in_job = 0;
    for (int item = 0; item < count; ++item) {
        const std::uint64_t item_weight = weight(item, context);
        // With weights 200K, 100K and 10K: 200K + 100K passes 256K, so the jobs are [0] and [1,
        // 2]. An over-weight item stays alone because the next item sees the job already past the
        // limit.
        if (jobs == 0 || in_job == most_items_per_job || weights[jobs - 1] + item_weight > most_job_weight) {
            starts[jobs] = item;
            weights[jobs] = 0;
            ++jobs;
            in_job = 0;
        }
        weights[jobs - 1] += item_weight;
        ++in_job;
    }
    // The closing start lets the last job end at starts[jobs] - 1. A count of 0 gives 0 jobs and
    // starts[0] = 0.
    starts[jobs] = count;
    return jobs;
}
