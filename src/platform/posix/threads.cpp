// Threads and monitors on POSIX threads; the processors from the affinity mask.

#include <malloc.h>
#include <pthread.h>
#include <sched.h>

#include <cerrno>
#include <cstddef>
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

// Every thread allocates from the one heap of the process. The C library
// would otherwise give each thread a heap of its own, which reserves 64 MiB
// of address space at once: under a limit of address space (ulimit -v) that
// alone could make several threads fail where one succeeds. The buffers here
// are few and large, so threads hardly ever wait for each other at the heap.
void share_one_heap() {
#ifdef M_ARENA_MAX
    static const bool shared = ::mallopt(M_ARENA_MAX, 1) != 0;
    static_cast<void>(shared);
#endif
}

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
    share_one_heap();
    auto* thread = new (std::nothrow) Thread;
    if (thread == nullptr) return nullptr;
    thread->work = work;
    thread->argument = argument;
    // A stack of 1 MiB rather than the system's default (often 8 MiB of
    // address space): the work done on these threads keeps its large data on
    // the heap.
    pthread_attr_t attributes;
    if (::pthread_attr_init(&attributes) != 0) {
        delete thread;
        return nullptr;
    }
    ::pthread_attr_setstacksize(&attributes, std::size_t{1} << 20);
    const int started = ::pthread_create(&thread->handle, &attributes, run_thread, thread);
    ::pthread_attr_destroy(&attributes);
    if (started != 0) {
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
