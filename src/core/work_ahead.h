// Numbered jobs done ahead by worker threads while one thread takes their
// results strictly in order. At most `window` jobs are done and not yet
// released, each in its own slot (job % window), so the memory the slots
// hold stays bounded. Without workers every job is done when it is waited
// for, on the waiting thread: exactly the one-thread order.
#pragma once

#include "platform/platform.h"

class WorkAhead {
public:
    // `produce(job, slot, context)` does job `job` into slot `slot`; it runs
    // on a worker thread (or on the waiting thread without workers) and must
    // neither throw nor end the run.
    using Produce = void (*)(int job, int slot, void* context);

    // Up to `threads` workers (none below 2) for `job_count` jobs; the window
    // is the number of workers, or 1 without them. Starting fewer threads than
    // asked (or none) only makes the work slower.
    WorkAhead(int job_count, int threads, Produce produce, void* context);
    ~WorkAhead();  // stops the workers after the job each is doing
    WorkAhead(const WorkAhead&) = delete;
    WorkAhead& operator=(const WorkAhead&) = delete;

    int window() const { return window_; }

    // Waits until job `job` is done and returns its slot. Jobs are waited
    // for in order, each after the one before it was released.
    int wait_for(int job);
    // The slot of `job` may take the job `window` places later.
    void release(int job);

private:
    static void run_worker(void* self);
    void work();

    int job_count_;
    Produce produce_;
    void* context_;
    int window_ = 1;
    platform::Monitor* monitor_ = nullptr;
    platform::Thread* workers_[2] = {};
    int worker_count_ = 0;
    // Guarded by the monitor:
    int next_job_ = 0;      // the next job a worker takes
    int released_ = 0;      // jobs below this are released
    int done_[2] = {-1, -1};  // the job each slot holds done, or -1
    bool stopping_ = false;
};
