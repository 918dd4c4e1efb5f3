#include "platform/posix/interruption.h"

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <cstring>

namespace platform::posix::interruption {

namespace {

constexpr std::array handled_signals = {SIGINT, SIGTERM, SIGHUP};

char temp_path[4096];
int temp_descriptor = -1;  // the claimed file, open: the name is removed only while it leads there
volatile sig_atomic_t temp_armed = 0;

char output_name[4096];
int output_directory = -1;
volatile sig_atomic_t output_armed = 0;

int terminal = -1;
termios terminal_saved{};
volatile sig_atomic_t terminal_armed = 0;

// Removes the recorded temporary archive while its name leads to the
// claimed file: another program may have put a file of its own there.
// (fstat, lstat and unlink are async-signal-safe.)
void unlink_claimed_temp() {
    struct stat held {};
    struct stat named {};
    if (::fstat(temp_descriptor, &held) == 0 && ::lstat(temp_path, &named) == 0 && held.st_dev == named.st_dev &&
        held.st_ino == named.st_ino)
        ::unlink(temp_path);
}

void on_signal(int number) {
    const int saved_errno = errno;
    if (temp_armed != 0) unlink_claimed_temp();
    if (output_armed != 0) ::unlinkat(output_directory, output_name, 0);
    if (terminal_armed != 0) ::tcsetattr(terminal, TCSANOW, &terminal_saved);
    // SA_RESETHAND has restored the default action and SA_NODEFER leaves the
    // signal unblocked: raising it again ends the process as it would have.
    ::raise(number);
    errno = saved_errno;
}

sigset_t handled_set() {
    sigset_t set;
    sigemptyset(&set);
    for (const int number : handled_signals) sigaddset(&set, number);
    return set;
}

}  // namespace

void install_handlers() {
    for (const int number : handled_signals) {
        struct sigaction current {};
        if (::sigaction(number, nullptr, &current) != 0 || current.sa_handler == SIG_IGN) continue;
        struct sigaction action {};
        action.sa_handler = on_signal;
        sigemptyset(&action.sa_mask);
        action.sa_flags = SA_RESETHAND | SA_NODEFER;
        ::sigaction(number, &action, nullptr);
    }
}

bool arm_temp(const char* native_path, int descriptor) {
    const std::size_t length = std::strlen(native_path);
    if (length >= sizeof temp_path) return false;
    SignalsHeld held;
    std::memcpy(temp_path, native_path, length + 1);
    temp_descriptor = descriptor;
    temp_armed = 1;
    return true;
}

void disarm_temp() { temp_armed = 0; }

void remove_armed_temp() {
    SignalsHeld held;
    if (temp_armed != 0) unlink_claimed_temp();
    temp_armed = 0;
}

// The record is changed only while it is disarmed, so that signals need not
// be blocked for it (which would cost two system calls per output file).
bool arm_output(int directory, const char* name) {
    output_armed = 0;
    std::atomic_signal_fence(std::memory_order_seq_cst);
    const std::size_t length = std::strlen(name);
    if (length >= sizeof output_name) return false;
    std::memcpy(output_name, name, length + 1);
    output_directory = directory;
    std::atomic_signal_fence(std::memory_order_seq_cst);
    output_armed = 1;
    return true;
}

void disarm_output() {
    output_armed = 0;
    std::atomic_signal_fence(std::memory_order_seq_cst);
}

void arm_terminal(int descriptor, const termios& saved) {
    SignalsHeld held;
    terminal = descriptor;
    terminal_saved = saved;
    terminal_armed = 1;
}

void disarm_terminal() { terminal_armed = 0; }

SignalsHeld::SignalsHeld() {
    const sigset_t set = handled_set();
    ::pthread_sigmask(SIG_BLOCK, &set, &saved_);
}

SignalsHeld::~SignalsHeld() { ::pthread_sigmask(SIG_SETMASK, &saved_, nullptr); }

}  // namespace platform::posix::interruption
