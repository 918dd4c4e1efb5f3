// The threads that the platform starts for the work leave the run's signals
// (SIGINT, SIGTERM, SIGHUP) to the thread that started them: while that
// thread holds the signals back for a step that must not be cut in two
// (handing the temporary archive over), no other thread may take one.

#include <gtest/gtest.h>
#include <pthread.h>
#include <signal.h>

#include "platform/platform.h"

namespace {

struct SignalsSeen {
    bool held[3] = {};
};

constexpr int run_signals[3] = {SIGINT, SIGTERM, SIGHUP};

void look_at_own_mask(void* seen) {
    sigset_t mask;
    sigemptyset(&mask);
    pthread_sigmask(SIG_SETMASK, nullptr, &mask);
    for (int index = 0; index < 3; ++index)
        static_cast<SignalsSeen*>(seen)->held[index] = sigismember(&mask, run_signals[index]) == 1;
}

TEST(PlatformThreads, AThreadStartedForTheWorkTakesNoneOfTheRunsSignals) {
    SignalsSeen seen;
    platform::Thread* thread = platform::start_thread(look_at_own_mask, &seen);
    ASSERT_NE(thread, nullptr);
    platform::join_thread(thread);
    sigset_t starter;
    sigemptyset(&starter);
    pthread_sigmask(SIG_SETMASK, nullptr, &starter);
    for (int index = 0; index < 3; ++index) {
        EXPECT_TRUE(seen.held[index]) << "signal " << run_signals[index];
        EXPECT_EQ(sigismember(&starter, run_signals[index]), 0) << "the starting thread still takes it";
    }
}

}  // namespace
