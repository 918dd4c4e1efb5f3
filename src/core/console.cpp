#include "core/console.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "core/exit_codes.h"
#include "core/run_end.h"
#include "core/program_state.h"
#include "core/progress_meter.h"
#include "platform/platform.h"

namespace {

void print_formatted(const char* format, va_list arguments) {
    char line[1024];
    va_list copy;
    va_copy(copy, arguments);
    const int length = std::vsnprintf(line, sizeof line, format, arguments);
    if (length < 0) {
        va_end(copy);
        return;
    }
    if (static_cast<std::size_t>(length) < sizeof line) {
        platform::console_write(line, static_cast<std::size_t>(length));
    } else {
        std::vector<char> longer(static_cast<std::size_t>(length) + 1);
        std::vsnprintf(longer.data(), longer.size(), format, copy);
        platform::console_write(longer.data(), static_cast<std::size_t>(length));
    }
    va_end(copy);
}

}  // namespace

void print_format(const char* format, ...) {
    progress_end();
    va_list arguments;
    va_start(arguments, format);
    print_formatted(format, arguments);
    va_end(arguments);
}

void print_text(const char* text) {
    progress_end();
    platform::console_write(text, std::strlen(text));
}

void print_oem(const char* format, const char* name) {
    progress_end();
    // Every name the program shows has at most 259 characters; a longer one
    // would be cut here rather than overrun the scratch buffer.
    std::size_t length = std::strlen(name);
    if (length >= state.oem_scratch.size()) length = state.oem_scratch.size() - 1;
    std::memcpy(state.oem_scratch.data(), name, length);
    state.oem_scratch[length] = '\0';
    platform::ansi_to_oem(state.oem_scratch.data(), length);

    // The text around the name is written as it stands and the name, padded
    // to the directive's width, on its own: control bytes of a name show as
    // glyphs, while the format's own line ends stay line ends.
    const char* directive = std::strchr(format, '%');
    const char* conversion = directive != nullptr ? directive + 1 + std::strspn(directive + 1, "-0123456789") : nullptr;
    if (conversion == nullptr || *conversion != 's') {
        print_text(format);
        return;
    }
    const std::string field_format(directive, conversion + 1);
    const int field_length = std::snprintf(nullptr, 0, field_format.c_str(), state.oem_scratch.data());
    std::string field(static_cast<std::size_t>(field_length > 0 ? field_length : 0) + 1, '\0');
    std::snprintf(field.data(), field.size(), field_format.c_str(), state.oem_scratch.data());
    platform::console_write(format, static_cast<std::size_t>(directive - format));
    platform::console_write_name(field.data(), field.size() - 1);
    print_text(conversion + 1);
}

// The line shows while its file is being worked on, before its outcome.
void print_progress(const char* name) {
    print_oem("'%-64s'...", name);
    platform::console_flush();
    // A column for each byte of the name as print_oem shows it.
    const std::size_t name_columns = std::min(std::strlen(name), state.oem_scratch.size() - 1);
    progress_line_printed(std::max<std::size_t>(name_columns, 64) + 5);
}

void stop_if_console_failed() {
    if (platform::console_failed()) fatal(ExitCode::WriteError);
}

int ask_key() {
    const int key = platform::read_key();
    if (key >= 'a' && key <= 'z') return key - 'a' + 'A';
    return key;
}
