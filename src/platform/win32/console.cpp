// Console output, the end of the process, and single key presses from the
// console itself.

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <io.h>

#include "platform/platform.h"
#include "platform/win32/file_streams.h"
#include "platform/win32/windows_api.h"

namespace platform {

namespace {

// The console input whose mode a pending question changed, and its mode
// before, for the interruption handler.
HANDLE question_input = INVALID_HANDLE_VALUE;
DWORD question_saved_mode = 0;
volatile LONG question_armed = 0;

// Ctrl+Break, or the console window closing: the claimed temporary archive
// is removed and the console mode restored before the default handler ends
// the process. (Ctrl+C is a key while a question waits.)
BOOL WINAPI on_console_event(DWORD) {
    win32::end_temp_claim();
    if (InterlockedCompareExchange(&question_armed, 0, 0) != 0) SetConsoleMode(question_input, question_saved_mode);
    return FALSE;
}

bool has_handle(std::FILE* stream) {
    const int descriptor = _fileno(stream);
    return descriptor >= 0 && _get_osfhandle(descriptor) >= 0;
}

}  // namespace

void start_process() {
    // A file opened later must never take the place of a missing standard stream.
    if (!has_handle(stdin)) std::freopen("NUL", "r", stdin);
    // (A program started without a console has no standard output either; its
    // output goes nowhere, as Windows programs expect, and is no failure.)
    if (!has_handle(stdout)) std::freopen("NUL", "w", stdout);
    if (!has_handle(stderr)) std::freopen("NUL", "w", stderr);
    SetConsoleCtrlHandler(on_console_event, TRUE);
}

namespace {

// Output to a console goes as wide characters, converted from the OEM code
// page here: handed bytes, the C run-time converts them on its own terms
// (Wine's takes them as Latin-1, so that e acute, 0x82 in code page 437,
// arrives as a control character and shows as nothing). A file or pipe gets
// the OEM bytes themselves.
struct ConsoleOutput {
    bool known = false;
    bool is_console = false;
    bool failed = false;
    HANDLE handle = INVALID_HANDLE_VALUE;
    std::vector<WCHAR> pending;
};

ConsoleOutput& console_output() {
    static ConsoleOutput output;
    if (!output.known) {
        output.known = true;
        output.handle = GetStdHandle(STD_OUTPUT_HANDLE);
        DWORD mode = 0;
        output.is_console =
            output.handle != nullptr && output.handle != INVALID_HANDLE_VALUE && GetConsoleMode(output.handle, &mode);
    }
    return output;
}

void write_pending(ConsoleOutput& output) {
    std::size_t done = 0;
    while (done < output.pending.size() && !output.failed) {
        const DWORD piece = static_cast<DWORD>(std::min<std::size_t>(output.pending.size() - done, 0x4000));
        DWORD written = 0;
        if (!WriteConsoleW(output.handle, output.pending.data() + done, piece, &written, nullptr) || written == 0)
            output.failed = true;
        done += written;
    }
    output.pending.clear();
}

// Converts OEM bytes (with `flags` for MultiByteToWideChar) and queues them,
// every line end as CR LF as the text mode of a stream writes it.
void write_wide(const char* bytes, std::size_t length, DWORD flags) {
    ConsoleOutput& output = console_output();
    std::vector<WCHAR> wide(length);
    const int count = length == 0 ? 0
                                  : MultiByteToWideChar(CP_OEMCP, flags, bytes, static_cast<int>(length), wide.data(),
                                                        static_cast<int>(wide.size()));
    if (length > 0 && count <= 0) {
        output.failed = true;
        return;
    }
    for (int index = 0; index < count; ++index) {
        if (wide[static_cast<std::size_t>(index)] == L'\n') output.pending.push_back(L'\r');
        output.pending.push_back(wide[static_cast<std::size_t>(index)]);
    }
    if (output.pending.size() >= 0x4000) write_pending(output);
}

}  // namespace

bool console_failed() {
    console_flush();
    return std::ferror(stdout) != 0 || console_output().failed;
}

// The bytes are OEM text already. Standard output stays in text mode, so a
// line ends in CR LF as Windows programs write it.
void console_write(const char* bytes, std::size_t length) {
    if (console_output().is_console)
        write_wide(bytes, length, 0);
    else
        std::fwrite(bytes, 1, length, stdout);
}

char32_t control_glyph(unsigned char byte) {
    if (byte >= 0x20 && byte != 0x7F) return 0;
    const char narrow = static_cast<char>(byte);
    WCHAR wide = 0;
    if (MultiByteToWideChar(437, MB_USEGLYPHCHARS, &narrow, 1, &wide, 1) != 1) return 0;
    return wide;
}

namespace {

bool is_control(char byte) {
    const auto code = static_cast<unsigned char>(byte);
    return code < 0x20 || code == 0x7F;
}

}  // namespace

// A console shows the glyph of a control byte only when it is handed the
// glyph as a wide character: as a byte, BEL rings, CR and LF move the cursor
// and ESC starts a control sequence. A file or pipe gets '?' instead.
void console_write_name(const char* bytes, std::size_t length) {
    if (console_output().is_console) {
        write_wide(bytes, length, MB_USEGLYPHCHARS);
        return;
    }
    if (std::none_of(bytes, bytes + length, is_control)) {
        console_write(bytes, length);
        return;
    }
    std::string shown(bytes, length);
    std::replace_if(shown.begin(), shown.end(), is_control, '?');
    console_write(shown.data(), shown.size());
}

void console_flush() {
    std::fflush(stdout);
    ConsoleOutput& output = console_output();
    if (output.is_console) write_pending(output);
}

bool console_is_terminal() {
    DWORD mode = 0;
    return GetConsoleMode(GetStdHandle(STD_OUTPUT_HANDLE), &mode) != 0;
}

int console_columns() {
    // A console wraps its lines at the width of its buffer.
    CONSOLE_SCREEN_BUFFER_INFO info{};
    if (GetConsoleScreenBufferInfo(GetStdHandle(STD_OUTPUT_HANDLE), &info) == 0) return 0;
    return info.dwSize.X > 0 ? info.dwSize.X : 0;
}

void exit_process(int code) {
    console_flush();
    win32::end_temp_claim();
    std::exit(code);
}

namespace {

// Without processed input Ctrl+C arrives as a key (code 3); without line
// input and echo a key counts at once and is not shown.
DWORD key_mode(DWORD mode) {
    return mode & ~static_cast<DWORD>(ENABLE_PROCESSED_INPUT | ENABLE_LINE_INPUT | ENABLE_ECHO_INPUT);
}

// Keys that only change what another key gives, or the state of the
// keyboard: pressing one is no answer yet.
bool is_modifier(WORD virtual_key) {
    switch (virtual_key) {
        case VK_SHIFT:
        case VK_CONTROL:
        case VK_MENU:
        case VK_LSHIFT:
        case VK_RSHIFT:
        case VK_LCONTROL:
        case VK_RCONTROL:
        case VK_LMENU:
        case VK_RMENU:
        case VK_LWIN:
        case VK_RWIN:
        case VK_CAPITAL:
        case VK_NUMLOCK:
        case VK_SCROLL:
            return true;
        default:
            return false;
    }
}

// The code of a key without a character (an arrow, a function key): the
// prefix that such a key brings, which answers no question, so the caller's
// default applies as it does for the escape sequence of such a key on a
// terminal.
constexpr int no_character_key = 0xE0;

// Waits for the next key press. Key releases, modifier keys and mouse or
// window events are passed over. 0 when the console cannot be read.
int next_key(HANDLE input) {
    INPUT_RECORD record{};
    DWORD count = 0;
    while (ReadConsoleInputA(input, &record, 1, &count) && count == 1) {
        const KEY_EVENT_RECORD& key = record.Event.KeyEvent;
        if (record.EventType != KEY_EVENT || !key.bKeyDown || is_modifier(key.wVirtualKeyCode)) continue;
        const auto character = static_cast<unsigned char>(key.uChar.AsciiChar);
        return character != 0 ? character : no_character_key;
    }
    return 0;
}

}  // namespace

int read_key() {
    // Standard input may be redirected; the question goes to the console.
    const HANDLE input = CreateFileA("CONIN$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                     nullptr, OPEN_EXISTING, 0, nullptr);
    DWORD saved_mode = 0;
    const bool console = input != INVALID_HANDLE_VALUE && GetConsoleMode(input, &saved_mode);
    if (console) {
        question_input = input;
        question_saved_mode = saved_mode;
        InterlockedExchange(&question_armed, 1);
    }
    const bool key_mode_set = console && SetConsoleMode(input, key_mode(saved_mode));
    // The question shows only now, so that a key pressed as soon as it shows
    // meets the console in the mode set above.
    console_flush();
    const int key = key_mode_set ? next_key(input) : 0;
    if (key_mode_set) SetConsoleMode(input, saved_mode);
    InterlockedExchange(&question_armed, 0);
    if (input != INVALID_HANDLE_VALUE) CloseHandle(input);
    return key;
}

}  // namespace platform
