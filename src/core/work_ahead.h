// Numbered jobs done ahead by worker threads while one thread takes their
// results strictly in order. Each job is done into its own slot (job %
// window) and stays there until it is released. How far the workers run
// ahead is bounded by the window and, where jobs have a cost (the memory
// they take), by a budget for the jobs taken and not yet released: a large
// job then does not keep the other workers waiting, and the memory stays
// bounded. Without workers every job is done when it is waited for, on the
// waiting thread: exactly the one-thread order.
#pragma once

#include <cstdint>
#include <memory>

#include "platform/platform.h"

class WorkAhead {
public:
    // `produce(job, slot, worker, context)` does job `job` into slot `slot`;
    // it runs on worker `worker` (0 to workers - 1; 0 is the waiting thread
    // when there are no workers), one job at a time per worker, and must
    // neither throw nor end the run.
    using Produce = void (*)(int job, int slot, int worker, void* context);
    // What job `job` costs against the budget.
    using Cost = std::uint64_t (*)(int job, const void* context);
    // What the job done into slot `slot` still holds until it is released.
    using Kept = std::uint64_t (*)(int slot, const void* context);

    // The most workers, the most slots with a budget, and the most with a
    // budget where jobs done keep less than they took.
    static constexpr int most_workers = 4;
    static constexpr int most_slots_with_budget = 16;
    static constexpr int most_slots_with_kept = 4096;

    // Up to `threads` workers (none below 2) for `job_count` jobs. Without a
    // `cost` the window is the number of workers; with one it is
    // most_slots_with_budget, or window_with_kept(job_count) with `kept`
    // too, and the jobs in flight cost at most `budget` together (one job
    // alone may cost more). A job costs `cost` from when a worker takes it
    // until it is done, and from then until it is released what `kept` says
    // it still holds (without `kept`, its cost). Without workers the window
    // is 1. Starting fewer threads than asked (or none) only makes the work
    // slower.
    WorkAhead(int job_count, int threads, Produce produce, void* context, Cost cost = nullptr,
              std::uint64_t budget = 0, Kept kept = nullptr);
    ~WorkAhead();  // stops the workers after the job each is doing
    WorkAhead(const WorkAhead&) = delete;
    WorkAhead& operator=(const WorkAhead&) = delete;

    // The slots that `job_count` jobs with a cost and `kept` need at most.
    static int window_with_kept(int job_count);

    int window() const { return window_; }

    // Waits until job `job` is done and returns its slot. Jobs are waited
    // for in order, each after the one before it was released.
    int wait_for(int job);
    // The slot of `job` may take a later job.
    void release(int job);

private:
    struct Worker {
        WorkAhead* work;
        int index;
    };

    static void run_worker(void* worker);
    void work(int worker);
    bool may_take_next() const;

    int job_count_;
    Produce produce_;
    void* context_;
    Cost cost_;
    std::uint64_t budget_;
    Kept kept_;
    int window_ = 1;
    platform::Monitor* monitor_ = nullptr;
    platform::Thread* threads_[most_workers] = {};
    Worker workers_[most_workers] = {};
    int worker_count_ = 0;
    std::unique_ptr<int[]> done_;               // per slot: the job it holds done, or -1
    std::unique_ptr<std::uint64_t[]> held_;     // per slot: what its job counts in flight
    // Guarded by the monitor:
    int next_job_ = 0;  // the next job a worker takes
    int released_ = 0;  // jobs below this are released
    std::uint64_t in_flight_ = 0;  // the cost of the jobs taken and not released
    bool stopping_ = false;
};
