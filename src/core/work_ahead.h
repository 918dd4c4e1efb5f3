// Numbered jobs done ahead by worker threads while one thread takes their
// results strictly in order. Each job is done into its own slot (job %
// window) and stays there until it is released. How far the workers run
// ahead is bounded by the window and, where jobs have a cost (the memory
// they take), by a budget for the jobs taken and not yet released: a large
// job then does not keep the other workers waiting, and the memory stays
// bounded. Without workers every job is done when it is waited for, on the
// waiting thread: exactly the one-thread order.
//
// A job that cannot get the memory it needs says so, and the work falls
// back rather than fail where one thread would not: from then on fewer
// jobs are in flight (half as many as when it failed), and when the job is
// waited for it is done again on the waiting thread once no worker is busy.
// Should that fail too, what the jobs done ahead of it hold is let go (they
// are done again later), the workers stop and let go what they keep
// between jobs, every job from then on is done when it is waited for, and
// the job is done once more, as one thread would do it. Only then does its
// failure stand, for the caller to read from the job's slot.
//
// A job that finds, while it is done, that it needs more memory than its
// cost said (a guess that fell short) raises its cost and returns false too:
// it is done again on the waiting thread in the same way, at its new cost,
// the jobs done after it let go first where that does not fit beside them.
// The number of jobs in flight stays as it was: nothing ran short.
#pragma once

#include <cstdint>
#include <memory>

#include "platform/platform.h"

class WorkAhead {
public:
    // `produce(job, slot, worker, context)` does job `job` into slot `slot`;
    // it runs on worker `worker` (0 to workers - 1; 0 is the waiting thread
    // when no worker is busy), one job at a time per worker, and must
    // neither throw nor end the run. False when the job could not get the
    // memory it needs: it then holds none of it, and leaves the failure in
    // its slot for the caller, should it stand. False after the job raised
    // its cost: it needs more than its cost said, and holds nothing.
    using Produce = bool (*)(int job, int slot, int worker, void* context);
    // What job `job` costs against the budget.
    using Cost = std::uint64_t (*)(int job, const void* context);
    // What the job done into slot `slot` still holds until it is released.
    using Kept = std::uint64_t (*)(int slot, const void* context);
    // Lets go what job `job`, done into slot `slot`, holds: it is done again.
    using Drop = void (*)(int job, int slot, void* context);
    // The workers stopped while job `job` is held: lets go what they keep
    // between their jobs (worker 0's serves the waiting thread from now on)
    // and what the slots of other jobs keep.
    using Rest = void (*)(int job, void* context);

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
    // slower. Without `drop`, what jobs done ahead hold is kept when a job
    // short of memory is done again, and the workers go on. `rest` is called
    // once the workers have stopped.
    WorkAhead(int job_count, int threads, Produce produce, void* context, Cost cost = nullptr, std::uint64_t budget = 0,
              Kept kept = nullptr, Drop drop = nullptr, Rest rest = nullptr);
    ~WorkAhead();  // stops the workers after the job each is doing
    WorkAhead(const WorkAhead&) = delete;
    WorkAhead& operator=(const WorkAhead&) = delete;

    // The slots that `job_count` jobs with a cost and `kept` need at most.
    static int window_with_kept(int job_count);

    int window() const { return window_; }
    // Whether a job is done only when it is waited for: without workers, or
    // once they stopped for lack of memory.
    bool done_when_waited_for() const { return monitor_ == nullptr || alone_; }
    // Whether the workers stopped for lack of memory.
    bool workers_stopped() const { return alone_; }

    // Waits until job `job` is done (done again, when it was short of
    // memory) and returns its slot. Jobs are waited for in order, each after
    // the one before it was released.
    int wait_for(int job);
    // The slot of `job` may take a later job.
    void release(int job);
    // For work short of memory outside the jobs, while `job` is held: what
    // the jobs done after it hold is let go (they are done again later) and
    // the workers stop, as when a job is short of memory even alone. False
    // when that frees nothing (no workers, or no `drop`).
    bool go_alone(int job);

private:
    struct Worker {
        WorkAhead* work;
        int index;
    };

    static void run_worker(void* worker);
    void work(int worker);
    bool may_take_next() const;
    std::uint64_t kept_by(int job, int slot) const;
    bool produce_here(int job, int slot);
    void do_again(int job, int slot);
    void drop_jobs_after(int job);
    void stop_workers(int job);

    int job_count_;
    Produce produce_;
    void* context_;
    Cost cost_;
    std::uint64_t budget_;
    Kept kept_;
    Drop drop_;
    Rest rest_;
    int window_ = 1;
    platform::Monitor* monitor_ = nullptr;
    platform::Thread* threads_[most_workers] = {};
    Worker workers_[most_workers] = {};
    int worker_count_ = 0;
    bool alone_ = false;                     // the workers stopped: each job is done when waited for
    std::unique_ptr<int[]> done_;            // per slot: the job it holds done, or -1
    std::unique_ptr<std::uint64_t[]> held_;  // per slot: what its job counts in flight
    std::unique_ptr<bool[]> short_;          // per slot: its job could not get its memory
    std::unique_ptr<bool[]> more_;           // per slot: its job raised its cost
    // Guarded by the monitor:
    int next_job_ = 0;             // the next job a worker takes
    int released_ = 0;             // jobs below this are released
    std::uint64_t in_flight_ = 0;  // the cost of the jobs taken and not released
    int most_in_flight_ = 0;       // jobs taken and not released, at most; lowered when memory runs short
    int busy_ = 0;                 // workers doing a job
    bool paused_ = false;          // no job is taken while the waiting thread does one again
    bool stopping_ = false;
};
