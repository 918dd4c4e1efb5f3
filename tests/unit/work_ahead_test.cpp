// Jobs done ahead by workers are taken in order, never more than the window
// ahead, and give what doing them one by one gives.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <mutex>
#include <utility>
#include <thread>
#include <vector>

#include "core/work_ahead.h"

namespace {

struct Jobs {
    std::vector<int> slot_values = std::vector<int>(WorkAhead::most_slots_with_budget, -1);
    std::atomic<int> in_slots{0};
    std::atomic<int> most_in_slots{0};
};

bool square(int job, int slot, int, void* context) {
    auto* jobs = static_cast<Jobs*>(context);
    jobs->slot_values[static_cast<std::size_t>(slot)] = job * job;
    const int now = ++jobs->in_slots;
    for (int seen = jobs->most_in_slots; now > seen && !jobs->most_in_slots.compare_exchange_weak(seen, now);) {
    }
    return true;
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

// With costs, the jobs taken and not yet released never cost more than the
// budget together, counting a job done at what it keeps, and the results
// still come in order. A job done keeps less than it took, so the workers
// run ahead past the cost of the jobs being done.
std::uint64_t every_tenth_is_large(int job, const void*) { return job % 10 == 0 ? 50 : 5; }
constexpr std::uint64_t kept_when_done = 1;
std::uint64_t keeps_little(int, const void*) { return kept_when_done; }

struct CostedJobs {
    std::vector<int> slot_values = std::vector<int>(200, -1);
    std::atomic<std::uint64_t> held{0};
    std::atomic<std::uint64_t> most_held{0};
    std::atomic<int> done{0};
};

bool remember(int job, int slot, int worker, void* context) {
    auto* jobs = static_cast<CostedJobs*>(context);
    EXPECT_GE(worker, 0);
    EXPECT_LT(worker, 2);
    jobs->slot_values[static_cast<std::size_t>(slot)] = job;
    const std::uint64_t cost = every_tenth_is_large(job, nullptr);
    const std::uint64_t now = jobs->held += cost;
    for (std::uint64_t seen = jobs->most_held; now > seen && !jobs->most_held.compare_exchange_weak(seen, now);) {
    }
    jobs->held -= cost - kept_when_done;
    ++jobs->done;
    return true;
}

TEST(WorkAhead, JobsInFlightStayWithinTheBudget) {
    CostedJobs jobs;
    {
        WorkAhead work(200, 2, remember, &jobs, every_tenth_is_large, 60, keeps_little);
        EXPECT_EQ(work.window(), WorkAhead::window_with_kept(200));
        for (int job = 0; job < 200; ++job) {
            const int slot = work.wait_for(job);
            EXPECT_EQ(jobs.slot_values[static_cast<std::size_t>(slot)], job);
            if (job == 0) {
                // While job 0 is held, jobs 1 to 19 go ahead (each keeps 1
                // once done); job 20 would cost 50 on top of their 20.
                for (int spins = 0; jobs.done < 20 && spins < 10000000; ++spins) std::this_thread::yield();
                EXPECT_EQ(jobs.done, 20);
            }
            jobs.held -= kept_when_done;
            work.release(job);
        }
    }
    EXPECT_LE(jobs.most_held, 60u);
}

// Jobs whose cost is a guess: two of them find on their first try that they
// need three times as much, raise their cost and give up. They are done
// again within the budget (the jobs done after them let go where they do
// not fit beside them), and the work goes on with as many jobs in flight as
// before: the jobs after them still go ahead of the one waited for.
struct Guesses {
    std::mutex lock;
    std::int64_t free = 100;  // of the budget: below 0, the jobs took more
    std::int64_t least_free = 100;
    std::vector<std::uint64_t> cost = std::vector<std::uint64_t>(60, 30);
    std::vector<std::int64_t> slot_held = std::vector<std::int64_t>(WorkAhead::most_slots_with_budget, 0);
    std::vector<int> slot_job = std::vector<int>(WorkAhead::most_slots_with_budget, -1);
    std::vector<int> tries = std::vector<int>(60, 0);
    std::vector<bool> done = std::vector<bool>(60, false);  // and not let go
};

std::uint64_t guessed_cost(int job, const void* context) {
    return static_cast<const Guesses*>(context)->cost[static_cast<std::size_t>(job)];
}

bool take_guessed(int job, int slot, int, void* context) {
    auto* guesses = static_cast<Guesses*>(context);
    const std::lock_guard<std::mutex> hold(guesses->lock);
    const auto at = static_cast<std::size_t>(job);
    if (++guesses->tries[at] == 1 && (job == 5 || job == 40)) {
        guesses->cost[at] = 90;
        return false;
    }
    const auto cost = static_cast<std::int64_t>(guesses->cost[at]);
    guesses->free -= cost;
    guesses->least_free = std::min(guesses->least_free, guesses->free);
    guesses->slot_held[static_cast<std::size_t>(slot)] = cost;
    guesses->slot_job[static_cast<std::size_t>(slot)] = job;
    guesses->done[at] = true;
    return true;
}

void give_guessed_back(int, int slot, void* context) {
    auto* guesses = static_cast<Guesses*>(context);
    const std::lock_guard<std::mutex> hold(guesses->lock);
    guesses->free += guesses->slot_held[static_cast<std::size_t>(slot)];
    guesses->slot_held[static_cast<std::size_t>(slot)] = 0;
    guesses->done[static_cast<std::size_t>(guesses->slot_job[static_cast<std::size_t>(slot)])] = false;
}

bool done_ahead(Guesses& guesses) {
    const std::lock_guard<std::mutex> hold(guesses.lock);
    return guesses.done[51] && guesses.done[52];
}

TEST(WorkAhead, AJobThatRaisesItsCostIsDoneAgainWithinTheBudget) {
    for (int round = 0; round < 20; ++round) {
        Guesses guesses;
        {
            WorkAhead work(60, 2, take_guessed, &guesses, guessed_cost, 100, nullptr, give_guessed_back);
            for (int job = 0; job < 60; ++job) {
                const int slot = work.wait_for(job);
                EXPECT_EQ(guesses.slot_job[static_cast<std::size_t>(slot)], job);
                if (job == 50) {
                    // Jobs 51 and 52 fit beside job 50, held.
                    for (int spins = 0; !done_ahead(guesses) && spins < 10000000; ++spins) std::this_thread::yield();
                    EXPECT_TRUE(done_ahead(guesses));
                }
                give_guessed_back(job, slot, &guesses);
                work.release(job);
            }
            EXPECT_FALSE(work.workers_stopped());
        }
        EXPECT_GE(guesses.least_free, 0);
        EXPECT_EQ(guesses.free, 100);
        EXPECT_EQ(guesses.tries[5], 2);
        EXPECT_EQ(guesses.tries[40], 2);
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

// Jobs that take memory from a pool of a fixed size and keep it until they
// are released: with four workers several large jobs in flight do not fit,
// but each fits alone. Every job that fits alone is done, in order, however
// the workers meet; only a job larger than the pool fails, and the work goes
// on after it, on the waiting thread alone: the workers stopped and each
// but the first let go what it keeps.
struct Pool {
    explicit Pool(std::vector<std::int64_t> costs) : cost(std::move(costs)) {}
    std::vector<std::int64_t> cost;  // per job
    std::atomic<std::int64_t> free{100};
    std::vector<int> slot_job = std::vector<int>(WorkAhead::most_workers, -1);  // -1: short of memory
    std::vector<std::int64_t> slot_held = std::vector<std::int64_t>(WorkAhead::most_workers, 0);
    std::vector<int> job_worker = std::vector<int>(cost.size(), -1);  // the last worker that did it
    std::vector<int> rested;                                          // the jobs held when the workers stopped
};

bool take_memory(int job, int slot, int worker, void* context) {
    auto* pool = static_cast<Pool*>(context);
    pool->job_worker[static_cast<std::size_t>(job)] = worker;
    const std::int64_t cost = pool->cost[static_cast<std::size_t>(job)];
    if (pool->free.fetch_sub(cost) < cost) {
        pool->free += cost;
        pool->slot_job[static_cast<std::size_t>(slot)] = -1;
        return false;
    }
    pool->slot_job[static_cast<std::size_t>(slot)] = job;
    pool->slot_held[static_cast<std::size_t>(slot)] = cost;
    return true;
}

void give_memory_back(int, int slot, void* context) {
    auto* pool = static_cast<Pool*>(context);
    pool->free += pool->slot_held[static_cast<std::size_t>(slot)];
    pool->slot_held[static_cast<std::size_t>(slot)] = 0;
}

void rest_workers(int job, void* context) { static_cast<Pool*>(context)->rested.push_back(job); }

TEST(WorkAhead, ShortOfMemoryFallsBackToFewerJobsAndFinallyToOne) {
    std::vector<std::int64_t> costs;
    for (int job = 0; job < 60; ++job) costs.push_back(job == 31 ? 150 : job % 3 == 0 ? 70 : job % 3 == 1 ? 40 : 5);
    for (int round = 0; round < 20; ++round) {
        Pool pool(costs);
        std::vector<int> taken;
        {
            WorkAhead work(60, 4, take_memory, &pool, nullptr, 0, nullptr, give_memory_back, rest_workers);
            for (int job = 0; job < 60; ++job) {
                const int slot = work.wait_for(job);
                taken.push_back(pool.slot_job[static_cast<std::size_t>(slot)]);
                give_memory_back(job, slot, &pool);
                work.release(job);
            }
        }
        for (int job = 0; job < 60; ++job) EXPECT_EQ(taken[static_cast<std::size_t>(job)], job == 31 ? -1 : job);
        EXPECT_EQ(pool.free, 100);
        for (int job = 31; job < 60; ++job) EXPECT_EQ(pool.job_worker[static_cast<std::size_t>(job)], 0) << job;
        ASSERT_EQ(pool.rested.size(), 1u);
        EXPECT_LE(pool.rested[0], 31);
    }
}

}  // namespace
