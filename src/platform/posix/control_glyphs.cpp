// The glyphs of code page 437 for its control bytes, as a console draws
// them. The Windows build takes the same characters from MultiByteToWideChar
// with MB_USEGLYPHCHARS; the suite compares the two.

#include <array>

#include "platform/platform.h"

namespace platform {

char32_t control_glyph(unsigned char byte) {
    static constexpr std::array<char32_t, 0x20> below_space = {
        0x0000, 0x263A, 0x263B, 0x2665, 0x2666, 0x2663, 0x2660, 0x2022,  // 00-07
        0x25D8, 0x25CB, 0x25D9, 0x2642, 0x2640, 0x266A, 0x266B, 0x263C,  // 08-0F
        0x25BA, 0x25C4, 0x2195, 0x203C, 0x00B6, 0x00A7, 0x25AC, 0x21A8,  // 10-17
        0x2191, 0x2193, 0x2192, 0x2190, 0x221F, 0x2194, 0x25B2, 0x25BC,  // 18-1F
    };
    if (byte < below_space.size()) return below_space[byte];
    return byte == 0x7F ? 0x2302 : 0;
}

}  // namespace platform
