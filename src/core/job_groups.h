// Consecutive small items handed to a worker thread together: handing a job
// over costs some tens of microseconds, as much as deflating or inflating a
// few kilobytes, so small items go many at a time.
#pragma once

#include <cstdint>

// The most items in one job, and the most weight (the memory they take)
// that items join a job with; an item heavier than that goes alone.
constexpr int most_items_per_job = 64;
constexpr std::uint64_t most_job_weight = 256 * 1024;

// Groups items 0 to `count` - 1 in order: an item joins the current job
// while the job holds fewer than most_items_per_job items and its weight
// with the item stays within most_job_weight. Fills `starts` (room for
// `count` + 1: job j holds items starts[j] to starts[j + 1] - 1) and
// `weights` (room for `count`: each job's weight); returns the number of
// jobs.
int group_consecutive(int count, std::uint64_t (*weight)(int item, const void* context), const void* context,
                      int* starts, std::uint64_t* weights);
