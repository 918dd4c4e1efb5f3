// What an interrupted run cleans up before it ends as the signal would: the
// temporary archive it has claimed, the output file it is writing under a
// temporary name, and the terminal mode of a pending
// question. The handlers only read what is recorded here in advance and make
// async-signal-safe calls (unlink, unlinkat, tcsetattr, sigaction, raise).
#pragma once

#include <signal.h>
#include <termios.h>

#include <cstddef>

namespace platform::posix::interruption {

// Installs the handlers for SIGINT, SIGTERM and SIGHUP (a signal that the
// process started with ignored stays ignored).
void install_handlers();

// Records the native path of the claimed temporary archive and the
// descriptor that holds it open; false when the path does not fit the
// record. The name is removed only while it leads to that file.
bool arm_temp(const char* native_path, int descriptor);
void disarm_temp();
// Removes the recorded temporary archive (at the end of the process).
void remove_armed_temp();

// Records the output file being written under its temporary name `name`
// in the open directory `directory`; false when the name does not fit.
bool arm_output(int directory, const char* name);
void disarm_output();

void arm_terminal(int descriptor, const termios& saved);
void disarm_terminal();

// Holds SIGINT, SIGTERM and SIGHUP back while it lives, so that a step such
// as handing the temporary archive over is never cut in two.
class SignalsHeld {
public:
    SignalsHeld();
    ~SignalsHeld();
    SignalsHeld(const SignalsHeld&) = delete;
    SignalsHeld& operator=(const SignalsHeld&) = delete;

private:
    sigset_t saved_;
};

}  // namespace platform::posix::interruption
