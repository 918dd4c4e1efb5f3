// Prints what the platform layer's code-page conversions make of every byte,
// one line per direction and byte:
//   <direction> <byte> <result with a length> <result of the NUL-ended form>
// and the glyph that a name's byte shows as on the console:
//   control_glyph <byte> <Unicode code point, 0 for none>
// whether a byte has an exact counterpart in the other code page:
//   exact_in_oem <byte> <1 or 0>, exact_in_ansi <byte> <1 or 0>
// all in hexadecimal. Built for Linux and for Windows, so that the tables of
// the one can be compared with the conversion functions of the other.

#include <cstdio>

#include "platform/platform.h"

namespace {

using LengthConversion = void (*)(char*, std::size_t);
using TextConversion = void (*)(char*);

void dump(const char* direction, LengthConversion with_length, TextConversion with_terminator) {
    for (unsigned byte = 1; byte < 256; ++byte) {
        char counted[1] = {static_cast<char>(byte)};
        with_length(counted, 1);
        char terminated[2] = {static_cast<char>(byte), '\0'};
        with_terminator(terminated);
        std::printf("%s %02X %02X %02X\n", direction, byte, static_cast<unsigned char>(counted[0]),
                    static_cast<unsigned char>(terminated[0]));
    }
}

}  // namespace

int main() {
    dump("ansi_to_oem", platform::ansi_to_oem, platform::ansi_to_oem);
    dump("oem_to_ansi", platform::oem_to_ansi, platform::oem_to_ansi);
    for (unsigned byte = 1; byte < 256; ++byte)
        std::printf("control_glyph %02X %04X\n", byte,
                    static_cast<unsigned>(platform::control_glyph(static_cast<unsigned char>(byte))));
    for (unsigned byte = 1; byte < 256; ++byte) {
        const char text = static_cast<char>(byte);
        std::printf("exact_in_oem %02X %d\n", byte, platform::exact_in_oem(&text, 1) ? 1 : 0);
        std::printf("exact_in_ansi %02X %d\n", byte, platform::exact_in_ansi(&text, 1) ? 1 : 0);
    }
    return std::fflush(stdout) == 0 ? 0 : 1;
}
