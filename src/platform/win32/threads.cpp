// Threads of the C run-time (it keeps per-thread state for the file calls),
// monitors on a slim reader/writer lock and a condition variable, and the
// processors from the process's affinity mask.

#include <process.h>

#include <bit>
#include <new>

#include "platform/platform.h"
#include "platform/win32/windows_api.h"

namespace platform {

// Handed to the new thread as its argument, so it must stay alive until join_thread has waited;
// only join_thread frees it.
struct Thread {
    HANDLE handle = nullptr;
    void (*work)(void*) = nullptr;
    void* argument = nullptr;
};

struct Monitor {
    SRWLOCK lock = SRWLOCK_INIT;
    CONDITION_VARIABLE condition = CONDITION_VARIABLE_INIT;
};

namespace {

unsigned __stdcall run_thread(void* thread) {
    auto* self = static_cast<Thread*>(thread);
    self->work(self->argument);
    return 0;
}

}  // namespace

// Counts the set bits of the process affinity mask: a mask of 0b1011 gives 3, and a failed query
// or an empty mask gives 1.
int usable_processors() {
    DWORD_PTR process_mask = 0, system_mask = 0;
    if (!GetProcessAffinityMask(GetCurrentProcess(), &process_mask, &system_mask)) return 1;
    const int count = std::popcount(static_cast<unsigned long long>(process_mask));
    return count > 0 ? count : 1;
}

// Work and argument are stored before the thread starts, since it may read them at once; the
// handle field is set afterwards and the new thread never reads it.
Thread* start_thread(void (*work)(void*), void* argument) {
    auto* thread = new (std::nothrow) Thread;
    if (thread == nullptr) return nullptr;
    thread->work = work;
    thread->argument = argument;
    const std::uintptr_t handle = _beginthreadex(nullptr, 0, run_thread, thread, 0, nullptr);
    if (handle == 0) {
        delete thread;
        return nullptr;
    }
    thread->handle = reinterpret_cast<HANDLE>(handle);
    return thread;
}

void join_thread(Thread* thread) {
    WaitForSingleObject(thread->handle, INFINITE);
    CloseHandle(thread->handle);
    delete thread;
}

Monitor* create_monitor() { return new (std::nothrow) Monitor; }

void destroy_monitor(Monitor* monitor) { delete monitor; }

void monitor_enter(Monitor* monitor) { AcquireSRWLockExclusive(&monitor->lock); }

void monitor_leave(Monitor* monitor) { ReleaseSRWLockExclusive(&monitor->lock); }

// The caller must hold the lock from monitor_enter; flag 0 retakes it exclusively before
// returning, and a wake may be spurious, so callers recheck their condition.
void monitor_wait(Monitor* monitor) { SleepConditionVariableSRW(&monitor->condition, &monitor->lock, INFINITE, 0); }

void monitor_wake_all(Monitor* monitor) { WakeAllConditionVariable(&monitor->condition); }

void sleep_milliseconds(int milliseconds) { Sleep(static_cast<DWORD>(milliseconds)); }

}  // namespace platform
