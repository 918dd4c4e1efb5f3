// Jobs done ahead by workers are taken in order, never more than the window
// ahead, and give what doing them one by one gives.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <vector>

#include "core/work_ahead.h"

namespace {

struct Jobs {
    std::vector<int> slot_values = std::vector<int>(WorkAhead::most_slots_with_budget, -1);
    std::atomic<int> in_slots{0};
    std::atomic<int> most_in_slots{0};
};

void square(int job, int slot, void* context) {
    auto* jobs = static_cast<Jobs*>(context);
    jobs->slot_values[static_cast<std::size_t>(slot)] = job * job;
    const int now = ++jobs->in_slots;
    for (int seen = jobs->most_in_slots; now > seen && !jobs->most_in_slots.compare_exchange_weak(seen, now);) {
    }
}

TEST(WorkAhead, ResultsComeInOrderWithinTheWindowForAnyThreadCount) {
    for (const int threads : {1, 2, 8}) {
        Jobs jobs;
        std::vector<int> taken;
        {
            WorkAhead work(100, threads, square, &jobs);
            EXPECT_EQ(work.window(), threads >= 2 ? std::min(threads, WorkAhead::most_workers) : 1);
            for (int job = 0; job < 100; ++job) {
                const int slot = work.wait_for(job);
                taken.push_back(jobs.slot_values[static_cast<std::size_t>(slot)]);
                --jobs.in_slots;
                work.release(job);
            }
        }
        for (int job = 0; job < 100; ++job) EXPECT_EQ(taken[static_cast<std::size_t>(job)], job * job);
        EXPECT_LE(jobs.most_in_slots, threads >= 2 ? std::min(threads, WorkAhead::most_workers) : 1)
            << threads << " threads";
    }
}

// With costs, the jobs done and not yet taken never cost more than the
// budget together, and the results still come in order.
std::uint64_t every_tenth_is_large(int job, const void*) { return job % 10 == 0 ? 50 : 1; }

struct CostedJobs {
    std::vector<int> slot_values = std::vector<int>(WorkAhead::most_slots_with_budget, -1);
    std::atomic<std::uint64_t> held{0};
    std::atomic<std::uint64_t> most_held{0};
};

void remember(int job, int slot, void* context) {
    auto* jobs = static_cast<CostedJobs*>(context);
    jobs->slot_values[static_cast<std::size_t>(slot)] = job;
    const std::uint64_t now = jobs->held += every_tenth_is_large(job, nullptr);
    for (std::uint64_t seen = jobs->most_held; now > seen && !jobs->most_held.compare_exchange_weak(seen, now);) {
    }
}

TEST(WorkAhead, JobsInFlightStayWithinTheBudget) {
    CostedJobs jobs;
    {
        WorkAhead work(200, 2, remember, &jobs, every_tenth_is_large, 60);
        EXPECT_EQ(work.window(), WorkAhead::most_slots_with_budget);
        for (int job = 0; job < 200; ++job) {
            const int slot = work.wait_for(job);
            EXPECT_EQ(jobs.slot_values[static_cast<std::size_t>(slot)], job);
            jobs.held -= every_tenth_is_large(job, nullptr);
            work.release(job);
        }
    }
    EXPECT_LE(jobs.most_held, 60u);
}

// A consumer that stops early (the run ends) leaves no worker behind.
TEST(WorkAhead, StoppingEarlyJoinsTheWorkers) {
    Jobs jobs;
    {
        WorkAhead work(1000, 2, square, &jobs);
        work.wait_for(0);
        --jobs.in_slots;
        work.release(0);
        work.wait_for(1);
    }
    EXPECT_LE(jobs.most_in_slots, 2);
}

}  // namespace
