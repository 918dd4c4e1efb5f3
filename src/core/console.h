// Console output, the progress line and single-key answers.
#pragma once

// Formatted printing to standard output. Only ASCII and OEM text is printed.
void print_format(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Prints a text as it stands (no format directives are interpreted).
void print_text(const char* text);

// Prints `format` (with exactly one "%s" directive, which may have a width
// and the '-' flag, and no other) with `name` converted from the ANSI to the
// OEM code page. Control bytes of the name show as glyphs, never raw.
void print_oem(const char* format, const char* name);

// The progress line of a file or entry: "'%-64s'..." without a line end.
void print_progress(const char* name);

// Ends the run with code 8 when console output has failed. Called only
// where stopping loses nothing: the command's work so far is safe.
void stop_if_console_failed();

// Waits for one key press and returns its code, ASCII letters upper-cased.
int ask_key();
