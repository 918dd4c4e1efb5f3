#include "core/work_ahead.h"

#include <algorithm>

WorkAhead::WorkAhead(int job_count, int threads, Produce produce, void* context)
    : job_count_(job_count), produce_(produce), context_(context) {
    constexpr int most_workers = static_cast<int>(sizeof workers_ / sizeof workers_[0]);
    threads = std::min(threads, most_workers);
    if (threads < 2 || job_count < 2) return;
    monitor_ = platform::create_monitor();
    if (monitor_ == nullptr) return;
    window_ = threads;
    for (int index = 0; index < threads; ++index) {
        workers_[index] = platform::start_thread(run_worker, this);
        if (workers_[index] == nullptr) break;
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
    for (int index = 0; index < worker_count_; ++index) platform::join_thread(workers_[index]);
    platform::destroy_monitor(monitor_);
}

void WorkAhead::run_worker(void* self) { static_cast<WorkAhead*>(self)->work(); }

void WorkAhead::work() {
    platform::monitor_enter(monitor_);
    for (;;) {
        while (!stopping_ && next_job_ < job_count_ && next_job_ >= released_ + window_)
            platform::monitor_wait(monitor_);
        if (stopping_ || next_job_ >= job_count_) break;
        const int job = next_job_++;
        platform::monitor_leave(monitor_);
        produce_(job, job % window_, context_);
        platform::monitor_enter(monitor_);
        done_[job % window_] = job;
        platform::monitor_wake_all(monitor_);
    }
    platform::monitor_leave(monitor_);
}

int WorkAhead::wait_for(int job) {
    const int slot = job % window_;
    if (monitor_ == nullptr) {
        produce_(job, slot, context_);
        return slot;
    }
    platform::monitor_enter(monitor_);
    while (done_[slot] != job) platform::monitor_wait(monitor_);
    platform::monitor_leave(monitor_);
    return slot;
}

void WorkAhead::release(int job) {
    if (monitor_ == nullptr) return;
    platform::monitor_enter(monitor_);
    done_[job % window_] = -1;
    released_ = job + 1;
    platform::monitor_wake_all(monitor_);
    platform::monitor_leave(monitor_);
}
