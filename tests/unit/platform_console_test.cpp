// Console output, the end of the process and key presses. Each case runs the
// code in a child process so that standard output and the terminal can be
// replaced without disturbing the test runner.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <thread>

#include "platform/platform.h"

namespace {

struct ChildResult {
    int exit_code = -1;
    std::string output;
};

// Runs `body` in a child whose standard output goes into a pipe.
template <typename Body>
ChildResult run_capturing_output(Body body) {
    int pipe_ends[2];
    if (::pipe(pipe_ends) != 0) return {};
    std::fflush(nullptr);
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(pipe_ends[0]);
        ::dup2(pipe_ends[1], STDOUT_FILENO);
        ::close(pipe_ends[1]);
        body();
        std::_Exit(99);  // body must end the process itself
    }
    ::close(pipe_ends[1]);
    ChildResult result;
    char buffer[4096];
    ssize_t count;
    while ((count = ::read(pipe_ends[0], buffer, sizeof buffer)) > 0) result.output.append(buffer, count);
    ::close(pipe_ends[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    result.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

TEST(Console, OemBytesAreWrittenAsUtf8AndFlushedAtExit) {
    const ChildResult result = run_capturing_output([] {
        platform::console_write("Caf\x82 ", 5);          // e acute
        platform::console_write("\xC4\xB3\xFF|\0.", 6);  // box lines, no-break space, NUL
        const std::string many(10000, '\x82');           // more than any internal chunk
        platform::console_write(many.data(), many.size());
        platform::exit_process(7);
    });
    EXPECT_EQ(result.exit_code, 7);
    std::string expected = std::string("Caf\xC3\xA9 \xE2\x94\x80\xE2\x94\x82\xC2\xA0|") + '\0' + ".";
    for (int i = 0; i < 10000; ++i) expected += "\xC3\xA9";
    EXPECT_EQ(result.output.size(), expected.size());
    EXPECT_TRUE(result.output == expected) << result.output.substr(0, 40);
}

TEST(ReadKey, WithoutTerminalAnswersZero) {
    const ChildResult result = run_capturing_output([] {
        ::setsid();  // leaves the controlling terminal behind
        std::_Exit(platform::read_key());
    });
    EXPECT_EQ(result.exit_code, 0);
}

// Waits until the terminal behind `master` has left canonical mode, i.e. the
// child is waiting for its key.
bool wait_for_raw_mode(int master) {
    for (int i = 0; i < 500; ++i) {
        termios mode{};
        if (::tcgetattr(master, &mode) == 0 && (mode.c_lflag & ICANON) == 0) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

TEST(ReadKey, ReadsRawKeysFromTheTerminalAndDrainsSequences) {
    int master = -1;
    int slave = -1;
    ASSERT_EQ(::openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
    int keys_pipe[2];
    ASSERT_EQ(::pipe(keys_pipe), 0);
    std::fflush(nullptr);
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(master);
        ::close(keys_pipe[0]);
        ::setsid();
        ::ioctl(slave, TIOCSCTTY, 0);
        for (int i = 0; i < 3; ++i) {
            const unsigned char key = static_cast<unsigned char>(platform::read_key());
            if (::write(keys_pipe[1], &key, 1) != 1) std::_Exit(2);
        }
        std::_Exit(0);
    }
    ::close(slave);
    ::close(keys_pipe[1]);

    // Ctrl+C arrives as a key, an arrow key's sequence counts as one key,
    // and Enter arrives as CR.
    for (const std::string& typed : {std::string("\x03"), std::string("\x1B[A"), std::string("\r")}) {
        ASSERT_TRUE(wait_for_raw_mode(master));
        ASSERT_EQ(::write(master, typed.data(), typed.size()), static_cast<ssize_t>(typed.size()));
        pollfd answer{keys_pipe[0], POLLIN, 0};
        ASSERT_EQ(::poll(&answer, 1, 5000), 1);
        // The key is in; the terminal mode is back before the next question.
        unsigned char key = 0;
        ASSERT_EQ(::read(keys_pipe[0], &key, 1), 1);
        EXPECT_EQ(key, static_cast<unsigned char>(typed[0]));
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);

    termios restored{};
    ASSERT_EQ(::tcgetattr(master, &restored), 0);
    EXPECT_NE(restored.c_lflag & ICANON, 0u);
    EXPECT_NE(restored.c_lflag & ECHO, 0u);
    // Nothing was echoed: no data, only "would block" or the hang-up.
    ::fcntl(master, F_SETFL, ::fcntl(master, F_GETFL) | O_NONBLOCK);
    char echoed[16];
    EXPECT_LE(::read(master, echoed, sizeof echoed), 0);
    ::close(master);
    ::close(keys_pipe[0]);
}

}  // namespace
