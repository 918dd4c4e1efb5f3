#include "core/work_ahead.h"

#include <algorithm>
#include <new>

int WorkAhead::window_with_kept(int job_count) { return std::max(1, std::min(job_count, most_slots_with_kept)); }

WorkAhead::WorkAhead(int job_count, int threads, Produce produce, void* context, Cost cost, std::uint64_t budget,
                     Kept kept, Drop drop, Rest rest)
    : job_count_(job_count), produce_(produce), context_(context), cost_(cost), budget_(budget), kept_(kept),
      drop_(drop), rest_(rest) {
    threads = std::min(threads, most_workers);
    if (threads < 2 || job_count < 2) return;
    const int window = cost == nullptr   ? threads
                       : kept == nullptr ? most_slots_with_budget
                                         : window_with_kept(job_count);
    done_.reset(new (std::nothrow) int[static_cast<std::size_t>(window)]);
    held_.reset(new (std::nothrow) std::uint64_t[static_cast<std::size_t>(window)]);
    short_.reset(new (std::nothrow) bool[static_cast<std::size_t>(window)]());
    more_.reset(new (std::nothrow) bool[static_cast<std::size_t>(window)]());
    if (!done_ || !held_ || !short_ || !more_) return;
    std::fill(done_.get(), done_.get() + window, -1);
    std::fill(held_.get(), held_.get() + window, 0);
    most_in_flight_ = window;
    monitor_ = platform::create_monitor();
    if (monitor_ == nullptr) return;
    window_ = window;
    for (int index = 0; index < threads; ++index) {
        workers_[index] = Worker{this, index};
        threads_[index] = platform::start_thread(run_worker, &workers_[index]);
        if (threads_[index] == nullptr) break;
        ++worker_count_;
    }
    if (worker_count_ == 0) {
        platform::destroy_monitor(monitor_);
        monitor_ = nullptr;
        window_ = 1;
    }
}

WorkAhead::~WorkAhead() {
    if (monitor_ == nullptr) return;
    platform::monitor_enter(monitor_);
    stopping_ = true;
    platform::monitor_wake_all(monitor_);
    platform::monitor_leave(monitor_);
    for (int index = 0; index < worker_count_; ++index) platform::join_thread(threads_[index]);
    platform::destroy_monitor(monitor_);
}

void WorkAhead::run_worker(void* worker) {
    const auto* self = static_cast<const Worker*>(worker);
    self->work->work(self->index);
}

bool WorkAhead::may_take_next() const {
    if (paused_ || next_job_ >= job_count_ || next_job_ - released_ >= most_in_flight_) return false;
    // A job that alone costs more than the budget still goes, once it is
    // the only one in flight.
    return cost_ == nullptr || in_flight_ == 0 || in_flight_ + cost_(next_job_, context_) <= budget_;
}

// What job `job`, done into slot `slot`, counts in flight until released.
std::uint64_t WorkAhead::kept_by(int job, int slot) const {
    if (kept_ != nullptr) return kept_(slot, context_);
    return cost_ != nullptr ? cost_(job, context_) : 0;
}

void WorkAhead::work(int worker) {
    platform::monitor_enter(monitor_);
    for (;;) {
        // A worker stays until the work ends: jobs let go while a job short
        // of memory is done again come back to be done.
        while (!stopping_ && !may_take_next()) platform::monitor_wait(monitor_);
        if (stopping_) break;
        const int job = next_job_++;
        const int slot = job % window_;
        const std::uint64_t cost = cost_ != nullptr ? cost_(job, context_) : 0;
        in_flight_ += cost;
        ++busy_;
        platform::monitor_leave(monitor_);
        const bool done = produce_(job, slot, worker, context_);
        platform::monitor_enter(monitor_);
        --busy_;
        short_[slot] = !done;
        more_[slot] = !done && cost_ != nullptr && cost_(job, context_) > cost;
        // A job to be done again at a higher cost keeps that cost taken, so
        // that no later job takes the room it needs.
        held_[slot] = done ? kept_by(job, slot) : more_[slot] ? cost_(job, context_) : 0;
        in_flight_ = in_flight_ - cost + held_[slot];
        // Short of memory: half as many jobs in flight from now on.
        if (!done && !more_[slot])
            most_in_flight_ = std::max(1, std::min(most_in_flight_, (next_job_ - released_) / 2));
        done_[slot] = job;
        platform::monitor_wake_all(monitor_);
    }
    platform::monitor_leave(monitor_);
}

// Lets go what the jobs done after `job` hold; the workers do them again.
void WorkAhead::drop_jobs_after(int job) {
    for (int later = job + 1; later < next_job_; ++later) {
        const int slot = later % window_;
        if (done_[slot] != later) continue;
        if (!short_[slot]) drop_(later, slot, context_);
        in_flight_ -= held_[slot];
        held_[slot] = 0;
        short_[slot] = false;
        more_[slot] = false;
        done_[slot] = -1;
    }
    next_job_ = job + 1;
}

// With the monitor entered and no worker busy: the workers end, their
// stacks and what they keep go back, and from now on each job is done on
// the waiting thread when it is waited for, as without workers.
void WorkAhead::stop_workers(int job) {
    stopping_ = true;
    platform::monitor_wake_all(monitor_);
    platform::monitor_leave(monitor_);
    for (int index = 0; index < worker_count_; ++index) platform::join_thread(threads_[index]);
    if (rest_ != nullptr) rest_(job, context_);
    worker_count_ = 0;
    alone_ = true;
    platform::monitor_enter(monitor_);
}

// Job `job` done on the waiting thread, and done once more where it raised
// its cost: then it needed more than it was charged.
bool WorkAhead::produce_here(int job, int slot) {
    const std::uint64_t cost = cost_ != nullptr ? cost_(job, context_) : 0;
    const bool done = produce_(job, slot, 0, context_);
    if (done || cost_ == nullptr || cost_(job, context_) <= cost) return done;
    return produce_(job, slot, 0, context_);
}

// With the monitor entered: job `job`, which was short of memory or needs
// more than its cost, done again on this thread while no worker is busy;
// should it fail, alone.
void WorkAhead::do_again(int job, int slot) {
    paused_ = true;
    while (busy_ > 0) platform::monitor_wait(monitor_);
    // A job that needs more than it was given room for fits beside what the
    // jobs done after it hold, or they go.
    in_flight_ -= held_[slot];
    held_[slot] = 0;
    if (more_[slot] && drop_ != nullptr && cost_ != nullptr && in_flight_ > 0 &&
        in_flight_ + cost_(job, context_) > budget_)
        drop_jobs_after(job);
    more_[slot] = false;
    platform::monitor_leave(monitor_);
    bool done = produce_here(job, slot);
    platform::monitor_enter(monitor_);
    if (!done && drop_ != nullptr) {
        drop_jobs_after(job);
        most_in_flight_ = 1;
        stop_workers(job);
        platform::monitor_leave(monitor_);
        done = produce_here(job, slot);
        platform::monitor_enter(monitor_);
    }
    short_[slot] = false;
    held_[slot] = done ? kept_by(job, slot) : 0;
    in_flight_ += held_[slot];
    paused_ = false;
    platform::monitor_wake_all(monitor_);
}

bool WorkAhead::go_alone(int job) {
    if (done_when_waited_for() || drop_ == nullptr) return false;
    platform::monitor_enter(monitor_);
    paused_ = true;
    while (busy_ > 0) platform::monitor_wait(monitor_);
    drop_jobs_after(job);
    most_in_flight_ = 1;
    stop_workers(job);
    paused_ = false;
    platform::monitor_leave(monitor_);
    return true;
}

int WorkAhead::wait_for(int job) {
    const int slot = job % window_;
    if (done_when_waited_for()) {
        produce_here(job, slot);
        return slot;
    }
    platform::monitor_enter(monitor_);
    while (done_[slot] != job) platform::monitor_wait(monitor_);
    if (short_[slot]) do_again(job, slot);
    platform::monitor_leave(monitor_);
    return slot;
}

void WorkAhead::release(int job) {
    if (done_when_waited_for()) return;
    platform::monitor_enter(monitor_);
    const int slot = job % window_;
    done_[slot] = -1;
    released_ = job + 1;
    in_flight_ -= held_[slot];
    held_[slot] = 0;
    platform::monitor_wake_all(monitor_);
    platform::monitor_leave(monitor_);
}
