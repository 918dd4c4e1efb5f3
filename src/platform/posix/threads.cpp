// Threads and monitors on POSIX threads; the processors from the affinity mask.

#include <pthread.h>
#include <sched.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <ctime>
#include <new>

#include "platform/platform.h"
#include "platform/posix/interruption.h"

namespace platform {

struct Thread {
    pthread_t handle{};
    void (*work)(void*) = nullptr;
    void* argument = nullptr;
    void* stack = nullptr;  // with a page at its low end that faults
    std::size_t stack_bytes = 0;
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

// A stack of 1 MiB rather than the system's default (often 8 MiB of address
// space): the work done on these threads keeps its large data on the heap.
// The thread's own, so that it goes back to the system when the thread is
// joined: the C library keeps the stacks it makes for later threads, which
// under a limit of address space would stay taken.
constexpr std::size_t thread_stack_bytes = std::size_t{1} << 20;

Thread* start_thread(void (*work)(void*), void* argument) {
    auto* thread = new (std::nothrow) Thread;
    if (thread == nullptr) return nullptr;
    thread->work = work;
    thread->argument = argument;
    const long page = ::sysconf(_SC_PAGESIZE);
    const std::size_t guard = page > 0 ? static_cast<std::size_t>(page) : 4096;
    thread->stack_bytes = thread_stack_bytes + guard;
    void* stack =
        ::mmap(nullptr, thread->stack_bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_STACK, -1, 0);
    if (stack == MAP_FAILED) {
        delete thread;
        return nullptr;
    }
    thread->stack = stack;
    pthread_attr_t attributes;
    bool started = ::mprotect(stack, guard, PROT_NONE) == 0 && ::pthread_attr_init(&attributes) == 0;
    if (started) {
        // The thread starts, and stays, with the run's signals held back, so
        // that they reach only the threads that hold them back for a step
        // that must not be cut in two (handing the temporary archive over):
        // taken by this thread, a signal would end the run in that step.
        const posix::interruption::SignalsHeld held;
        started = ::pthread_attr_setstack(&attributes, stack, thread->stack_bytes) == 0 &&
                  ::pthread_create(&thread->handle, &attributes, run_thread, thread) == 0;
        ::pthread_attr_destroy(&attributes);
    }
    if (!started) {
        ::munmap(stack, thread->stack_bytes);
        delete thread;
        return nullptr;
    }
    return thread;
}

void join_thread(Thread* thread) {
    ::pthread_join(thread->handle, nullptr);
    ::munmap(thread->stack, thread->stack_bytes);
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
