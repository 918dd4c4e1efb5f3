// Jobs done ahead by workers are taken in order, never more than the window
// ahead, and give what doing them one by one gives.

#include <gtest/gtest.h>

#include <atomic>
#include <vector>

#include "core/work_ahead.h"

namespace {

struct Jobs {
    std::vector<int> slot_values = std::vector<int>(2, -1);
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
            EXPECT_EQ(work.window(), threads >= 2 ? 2 : 1);
            for (int job = 0; job < 100; ++job) {
                const int slot = work.wait_for(job);
                taken.push_back(jobs.slot_values[static_cast<std::size_t>(slot)]);
                --jobs.in_slots;
                work.release(job);
            }
        }
        for (int job = 0; job < 100; ++job) EXPECT_EQ(taken[static_cast<std::size_t>(job)], job * job);
        EXPECT_LE(jobs.most_in_slots, threads >= 2 ? 2 : 1) << threads << " threads";
    }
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
