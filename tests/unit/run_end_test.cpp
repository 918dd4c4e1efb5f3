#include "core/run_end.h"

#include <gtest/gtest.h>

#include <new>

namespace {

// Stands for what a run holds and gives back when it is unwound (the
// temporary archive's claim, a file being written).
struct Held {
    bool* released;
    ~Held() { *released = true; }
};

TEST(RunEnd, MemoryThatTheStandardLibraryDidNotFindEndsTheRunAsAnyMissingMemory) {
    bool released = false;
    testing::internal::CaptureStdout();
    const int status = run_to_end([&] {
        const Held held{&released};
        throw std::bad_alloc();
    });
    const std::string printed = testing::internal::GetCapturedStdout();
    EXPECT_EQ(status, static_cast<int>(ExitCode::OutOfMemory));
    EXPECT_TRUE(released);
    EXPECT_NE(printed.find("Not enough memory"), std::string::npos) << printed;
}

TEST(RunEnd, ARunEndedOrCompleteGivesItsStatus) {
    EXPECT_EQ(run_to_end([] {}), 0);
    EXPECT_EQ(run_to_end([] { end_run(ExitCode::WriteError); }), static_cast<int>(ExitCode::WriteError));
}

}  // namespace
