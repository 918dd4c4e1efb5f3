// Console output (OEM bytes written as UTF-8), the end of the process, and
// single key presses from the terminal.

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/platform.h"
#include "platform/posix/code_page_tables.h"
#include "platform/posix/heap.h"
#include "platform/posix/interruption.h"
#include "platform/posix/temp_claim.h"

namespace platform {

namespace {

// Standard output was closed when the process started: whatever is printed
// reaches no one.
bool console_closed = false;

// How long the rest of a key's byte sequence (an escape sequence, a UTF-8
// character) may take to arrive after its first byte.
constexpr int key_sequence_gap_ms = 30;

// Reads one byte, retrying when a signal interrupts the wait; -1 on failure.
int read_byte(int descriptor) {
    unsigned char byte = 0;
    for (;;) {
        const ssize_t count = ::read(descriptor, &byte, 1);
        if (count == 1) return byte;
        if (count < 0 && errno == EINTR) continue;
        return -1;
    }
}

void drain_pending_bytes(int descriptor) {
    pollfd waiting{descriptor, POLLIN, 0};
    while (::poll(&waiting, 1, key_sequence_gap_ms) == 1 && (waiting.revents & POLLIN) != 0) {
        unsigned char scratch[64];
        if (::read(descriptor, scratch, sizeof scratch) <= 0) break;
    }
}

// The UTF-8 form of a character of the Basic Multilingual Plane; returns its
// length.
std::size_t put_utf8(char32_t code, char* out) {
    if (code < 0x80) {
        out[0] = static_cast<char>(code);
        return 1;
    }
    if (code < 0x800) {
        out[0] = static_cast<char>(0xC0 | code >> 6);
        out[1] = static_cast<char>(0x80 | (code & 0x3F));
        return 2;
    }
    out[0] = static_cast<char>(0xE0 | code >> 12);
    out[1] = static_cast<char>(0x80 | (code >> 6 & 0x3F));
    out[2] = static_cast<char>(0x80 | (code & 0x3F));
    return 3;
}

// Writes OEM bytes as UTF-8; with `glyphs`, control bytes as the glyphs that
// code page 437 draws for them.
void write_oem(const char* bytes, std::size_t length, bool glyphs) {
    const auto& utf8 = posix::code_page_tables().oem_utf8;
    char chunk[4096];
    std::size_t used = 0;
    for (std::size_t i = 0; i < length; ++i) {
        const auto byte = static_cast<unsigned char>(bytes[i]);
        const char32_t glyph = glyphs ? control_glyph(byte) : 0;
        if (glyph != 0) {
            used += put_utf8(glyph, chunk + used);
        } else if (byte < 0x80) {
            chunk[used++] = static_cast<char>(glyphs && byte == 0 ? ' ' : byte);
        } else {
            const posix::Utf8Sequence& sequence = utf8[byte];
            std::memcpy(chunk + used, sequence.bytes.data(), sequence.length);
            used += sequence.length;
        }
        if (used > sizeof chunk - 4) {
            std::fwrite(chunk, 1, used, stdout);
            used = 0;
        }
    }
    if (used > 0) std::fwrite(chunk, 1, used, stdout);
}

}  // namespace

void console_write(const char* bytes, std::size_t length) { write_oem(bytes, length, false); }

void console_write_name(const char* bytes, std::size_t length) { write_oem(bytes, length, true); }

void console_flush() { std::fflush(stdout); }

bool console_is_terminal() { return !console_closed && ::isatty(STDOUT_FILENO) == 1; }

int console_columns() {
    winsize size{};
    if (console_closed || ::ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) != 0) return 0;
    return size.ws_col;
}

bool console_failed() {
    std::fflush(stdout);
    return console_closed || std::ferror(stdout) != 0;
}

void start_process() {
    // A file opened later must never become standard output or error, where
    // console text would be written into it.
    for (int descriptor = 0; descriptor <= 2; ++descriptor) {
        if (::fcntl(descriptor, F_GETFD) != -1 || errno != EBADF) continue;
        const int opened = ::open("/dev/null", descriptor == 0 ? O_RDONLY : O_WRONLY);
        if (opened != descriptor && opened >= 0) ::close(opened);
        if (descriptor == 1) console_closed = true;
    }
    // A reader that went away makes console writes fail (EPIPE), which the
    // run reports once its work is safe, instead of killing it mid-update.
    ::signal(SIGPIPE, SIG_IGN);
    posix::interruption::install_handlers();
    posix::remember_umask();
    posix::settle_heap();
}

void exit_process(int code) {
    console_flush();
    posix::end_temp_claim();
    std::exit(code);
}

int read_key() {
    const int terminal = ::open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (terminal < 0) {
        console_flush();
        return 0;
    }
    termios saved{};
    if (::tcgetattr(terminal, &saved) != 0) {
        ::close(terminal);
        console_flush();
        return 0;
    }
    posix::interruption::arm_terminal(terminal, saved);
    termios raw = saved;
    raw.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO | ISIG | IEXTEN);
    // Enter arrives as CR and Ctrl+S/Ctrl+Q as keys, not as flow control.
    raw.c_iflag &= ~static_cast<tcflag_t>(ICRNL | INLCR | IGNCR | IXON);
    raw.c_cc[VMIN] = 1;
    raw.c_cc[VTIME] = 0;
    int key = 0;
    // The question shows only once the terminal is raw, so that a key typed
    // at once is neither echoed nor, as Ctrl+C, turned into a signal.
    const bool raw_mode = ::tcsetattr(terminal, TCSANOW, &raw) == 0;
    console_flush();
    if (raw_mode) {
        const int byte = read_byte(terminal);
        if (byte >= 0) {
            key = byte;
            drain_pending_bytes(terminal);
        }
        ::tcsetattr(terminal, TCSANOW, &saved);
    }
    posix::interruption::disarm_terminal();
    ::close(terminal);
    return key;
}

}  // namespace platform
