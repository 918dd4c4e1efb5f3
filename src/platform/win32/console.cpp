// Console output, the end of the process, and single key presses from the
// console itself.

#include <cstdio>
#include <cstdlib>

#include "platform/platform.h"
#include "platform/win32/windows_api.h"

namespace platform {

// The bytes are OEM text already, which is what the console shows. Standard
// output stays in text mode, so a line ends in CR LF as Windows programs write it.
void console_write(const char* bytes, std::size_t length) { std::fwrite(bytes, 1, length, stdout); }

void console_flush() { std::fflush(stdout); }

void exit_process(int code) {
    console_flush();
    std::exit(code);
}

namespace {

// Without processed input Ctrl+C arrives as a key (code 3); without line
// input and echo a key counts at once and is not shown.
DWORD key_mode(DWORD mode) {
    return mode & ~static_cast<DWORD>(ENABLE_PROCESSED_INPUT | ENABLE_LINE_INPUT | ENABLE_ECHO_INPUT);
}

// Waits for the next key press that gives a character. Key releases, keys
// without a character (Shift, arrows) and mouse or window events are passed
// over. 0 when the console cannot be read.
int next_character_key(HANDLE input) {
    INPUT_RECORD record{};
    DWORD count = 0;
    while (ReadConsoleInputA(input, &record, 1, &count) && count == 1) {
        if (record.EventType != KEY_EVENT || !record.Event.KeyEvent.bKeyDown) continue;
        const auto character = static_cast<unsigned char>(record.Event.KeyEvent.uChar.AsciiChar);
        if (character != 0) return character;
    }
    return 0;
}

}  // namespace

int read_key() {
    // Standard input may be redirected; the question goes to the console.
    const HANDLE input = CreateFileA("CONIN$", GENERIC_READ | GENERIC_WRITE,
                                     FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0,
                                     nullptr);
    DWORD saved_mode = 0;
    const bool console = input != INVALID_HANDLE_VALUE && GetConsoleMode(input, &saved_mode);
    const bool key_mode_set = console && SetConsoleMode(input, key_mode(saved_mode));
    // The question shows only now, so that a key pressed as soon as it shows
    // meets the console in the mode set above.
    console_flush();
    const int key = key_mode_set ? next_character_key(input) : 0;
    if (key_mode_set) SetConsoleMode(input, saved_mode);
    if (input != INVALID_HANDLE_VALUE) CloseHandle(input);
    return key;
}

}  // namespace platform
