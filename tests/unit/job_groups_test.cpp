// Consecutive items are grouped into jobs by count and by weight, in order,
// each item in exactly one job.

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "core/job_groups.h"

namespace {

// Callback for group_consecutive: it recovers the vector from the opaque pointer, and at() throws
// if it is asked for an item past the end.
std::uint64_t weight_at(int item, const void* weights) {
    return static_cast<const std::vector<std::uint64_t>*>(weights)->at(static_cast<std::size_t>(item));
}

// starts holds the index of each job's first item plus the item count at the end; weights holds
// one summed weight per job.
struct Grouping {
    std::vector<int> starts;
    std::vector<std::uint64_t> weights;
};

Grouping group(const std::vector<std::uint64_t>& items) {
    Grouping result;
    // There is never more than one job per item, so items+1 slots always suffice; -1 marks a slot
    // that was never written.
    result.starts.assign(items.size() + 1, -1);
    result.weights.assign(items.size() + 1, 0);
    const int jobs = group_consecutive(static_cast<int>(items.size()), weight_at, &items, result.starts.data(),
                                       result.weights.data());
    // Trims both arrays to the returned job count.
    result.starts.resize(static_cast<std::size_t>(jobs) + 1);
    result.weights.resize(static_cast<std::size_t>(jobs));
    return result;
}

TEST(JobGroups, GroupsByCountAndWeightInOrder) {
    const std::uint64_t half = most_job_weight / 2;
    struct Case {
        const char* what;
        std::vector<std::uint64_t> items;
        std::vector<int> starts;
        std::vector<std::uint64_t> weights;
    };
    // One item more than a job may hold, all light, so the count and not the weight closes the
    // first job.
    const std::vector<std::uint64_t> small(most_items_per_job + 1, 10);
    // For example, {half, half+1, 3}: half plus half+1 passes most_job_weight, so a second job
    // starts at item 1 and weighs half+1+3.
    const Case cases[] = {
        {"no items", {}, {0}, {}},
        {"one item", {5}, {0, 1}, {5}},
        {"a full weight is one job", {half, half}, {0, 2}, {most_job_weight}},
        {"one byte more starts the next", {half, half + 1, 3}, {0, 1, 3}, {half, half + 4}},
        {"a heavy item goes alone", {1, most_job_weight * 3, 1}, {0, 1, 2, 3}, {1, most_job_weight * 3, 1}},
        {"the count closes a job",
         small,
         {0, most_items_per_job, most_items_per_job + 1},
         {10u * most_items_per_job, 10}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Grouping grouping = group(c.items);
        EXPECT_EQ(grouping.starts, c.starts);
        EXPECT_EQ(grouping.weights, c.weights);
    }
}

}  // namespace
