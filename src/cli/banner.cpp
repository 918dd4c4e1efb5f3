// The texts the program prints about itself: the banner, the usage lines,
// the help and the versions.

#include "cli/command_line.h"
#include "core/console.h"
#include "pak/deflate_library.h"

namespace {

// The one version text shown by both the banner and print_version, so the two always agree.
constexpr const char* program_version = "0.92";

}  // namespace

void print_banner() {
    print_text("\n");
    // __DATE__ is the date this file was compiled, so the "built" date moves only when this file
    // is rebuilt.
    print_format("Mirvak's PAK-archive manager %s, built %s\n", program_version, __DATE__);
    // The compression library's name and version come from deflate_library_name and
    // deflate_library_version, not from a text kept here.
    print_format("Compression by the %s library, version %s\n", deflate_library_name(), deflate_library_version());
    print_text("*** Free software: use, copy and share it at no cost.                  ***\n");
    print_text("*** It does not come from the game's maker, nor is it supported by it. ***\n");
    print_text("\n");
}

namespace {

// The shared head of print_usage and print_help: the commands and the basic switches. The -s, -v
// and -w lines appear only in the help.
void print_usage_lines() {
    print_text(
        "Usage: Ondrell <command> [<switches>] <archive> [<files>] [<@listfiles>]\n"
        "                [<path_to_extract\\>]\n"
        "\n"
        "Commands:\n"
        " a         Add files to archive\n"
        " d         Delete files from archive\n"
        " e         Extract files to current directory\n"
        " l         List archive\n"
        " m         Move files to archive\n"
        " t         Test archive\n"
        " u         Update files in archive - same as Add\n"
        " x         Extract files with full path\n"
        "\n"
        "Switches:\n"
        " -ap<path> Set path inside archive\n"
        " -m<0..9>  Set compression level (0 - store (default), 9 - maximal)\n"
        " -o        Overwrite existing files\n"
        " -r        Recourse subdirectories\n"
        " -y        Assume 'Yes' on all queries\n");
}

}  // namespace

// parse_command_line prints this when fewer than three arguments are given, then ends the run with
// status 1.
void print_usage() {
    print_usage_lines();
    print_text("\n");
}

void print_help() {
    print_usage_lines();
    // These lines follow the usage switches with no blank line between them, so they read as one
    // switch list.
    print_text(
        " -s        Exit status 10-12 after a damaged entry, a file not opened or\n"
        "           refused, a mask that selected nothing\n"
        " -v        List with packed size, ratio and method of each entry\n"
        " -w        Entry masks of x, e, l, t and d are wildcards: * and ?\n"
        "\n"
        "ondrell --help shows this text, ondrell --version the versions.\n"
        "\n");
}

// Two short lines, printed for "--version" before any banner would be, so this output stands
// alone.
void print_version() {
    print_format("ondrell %s, built %s\n", program_version, __DATE__);
    print_format("Compression: %s %s\n", deflate_library_name(), deflate_library_version());
}
