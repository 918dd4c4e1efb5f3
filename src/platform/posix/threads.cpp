// Threads and monitors on POSIX threads; the processors from the affinity mask.

#include <pthread.h>
#include <sched.h>

#include <cerrno>
#include <ctime>
#include <new>

#include "platform/platform.h"

namespace platform {

struct Thread {
    pthread_t handle{};
    void (*work)(void*) = nullptr;
    void* argument = nullptr;
};

struct Monitor {
    pthread_mutex_t mutex = PTHREAD_MUTEX_INITIALIZER;
    pthread_cond_t condition = PTHREAD_COND_INITIALIZER;
};

namespace {

void* run_thread(void* thread) {
    auto* self = static_cast<Thread*>(thread);
    self->work(self->argument);
    return nullptr;
}

}  // namespace

int usable_processors() {
    cpu_set_t set;
    CPU_ZERO(&set);
    if (::sched_getaffinity(0, sizeof set, &set) != 0) return 1;
    const int count = CPU_COUNT(&set);
    return count > 0 ? count : 1;
}

Thread* start_thread(void (*work)(void*), void* argument) {
    auto* thread = new (std::nothrow) Thread;
    if (thread == nullptr) return nullptr;
    thread->work = work;
    thread->argument = argument;
    if (::pthread_create(&thread->handle, nullptr, run_thread, thread) != 0) {
        delete thread;
        return nullptr;
    }
    return thread;
}

void join_thread(Thread* thread) {
    ::pthread_join(thread->handle, nullptr);
    delete thread;
}

Monitor* create_monitor() { return new (std::nothrow) Monitor; }

void destroy_monitor(Monitor* monitor) {
    ::pthread_cond_destroy(&monitor->condition);
    ::pthread_mutex_destroy(&monitor->mutex);
    delete monitor;
}

void monitor_enter(Monitor* monitor) { ::pthread_mutex_lock(&monitor->mutex); }

void monitor_leave(Monitor* monitor) { ::pthread_mutex_unlock(&monitor->mutex); }

void monitor_wait(Monitor* monitor) { ::pthread_cond_wait(&monitor->condition, &monitor->mutex); }

void monitor_wake_all(Monitor* monitor) { ::pthread_cond_broadcast(&monitor->condition); }

void sleep_milliseconds(int milliseconds) {
    timespec pause{milliseconds / 1000, static_cast<long>(milliseconds % 1000) * 1000000L};
    while (::nanosleep(&pause, &pause) != 0 && errno == EINTR) {
    }
}

}  // namespace platform
