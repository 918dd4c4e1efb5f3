// ANSI (Windows-1252) <-> OEM (code page 437) conversion tables.

#include <gtest/gtest.h>
#include <iconv.h>

#include <array>
#include <cstdint>
#include <string>

#include "platform/platform.h"

namespace {

// CharToOemA and OemToCharA of a Western Windows system (ANSI 1252, OEM 437),
// bytes 0x80 to 0xFF; the lower half maps every byte to itself.
constexpr std::array<std::uint8_t, 128> win32_ansi_to_oem_upper = {
    0x3F, 0x3F, 0x2C, 0x9F, 0x2C, 0x2E, 0x2B, 0xD8, 0x5E, 0x25, 0x53, 0x3C, 0x4F, 0x3F, 0x5A, 0x3F, 0x3F, 0x60, 0x27,
    0x22, 0x22, 0x07, 0x2D, 0x2D, 0x7E, 0x54, 0x73, 0x3E, 0x6F, 0x3F, 0x7A, 0x59, 0xFF, 0xAD, 0x9B, 0x9C, 0x0F, 0x9D,
    0xDD, 0x15, 0x22, 0x63, 0xA6, 0xAE, 0xAA, 0x2D, 0x72, 0x5F, 0xF8, 0xF1, 0xFD, 0x33, 0x27, 0xE6, 0x14, 0xFA, 0x2C,
    0x31, 0xA7, 0xAF, 0xAC, 0xAB, 0x5F, 0xA8, 0x41, 0x41, 0x41, 0x41, 0x8E, 0x8F, 0x92, 0x80, 0x45, 0x90, 0x45, 0x45,
    0x49, 0x49, 0x49, 0x49, 0x44, 0xA5, 0x4F, 0x4F, 0x4F, 0x4F, 0x99, 0x78, 0x4F, 0x55, 0x55, 0x55, 0x9A, 0x59, 0x5F,
    0xE1, 0x85, 0xA0, 0x83, 0x61, 0x84, 0x86, 0x91, 0x87, 0x8A, 0x82, 0x88, 0x89, 0x8D, 0xA1, 0x8C, 0x8B, 0x64, 0xA4,
    0x95, 0xA2, 0x93, 0x6F, 0x94, 0xF6, 0x6F, 0x97, 0xA3, 0x96, 0x81, 0x79, 0x5F, 0x98,
};

// Same layout as the table above, for the opposite direction: entry i holds the recorded result
// for OEM byte 0x80 + i.
constexpr std::array<std::uint8_t, 128> win32_oem_to_ansi_upper = {
    0xC7, 0xFC, 0xE9, 0xE2, 0xE4, 0xE0, 0xE5, 0xE7, 0xEA, 0xEB, 0xE8, 0xEF, 0xEE, 0xEC, 0xC4, 0xC5, 0xC9, 0xE6, 0xC6,
    0xF4, 0xF6, 0xF2, 0xFB, 0xF9, 0xFF, 0xD6, 0xDC, 0xA2, 0xA3, 0xA5, 0x50, 0x83, 0xE1, 0xED, 0xF3, 0xFA, 0xF1, 0xD1,
    0xAA, 0xBA, 0xBF, 0xAC, 0xAC, 0xBD, 0xBC, 0xA1, 0xAB, 0xBB, 0xA6, 0xA6, 0xA6, 0xA6, 0xA6, 0xA6, 0xA6, 0x2B, 0x2B,
    0xA6, 0xA6, 0x2B, 0x2B, 0x2B, 0x2B, 0x2B, 0x2B, 0x2D, 0x2D, 0x2B, 0x2D, 0x2B, 0xA6, 0xA6, 0x2B, 0x2B, 0x2D, 0x2D,
    0xA6, 0x2D, 0x2B, 0x2D, 0x2D, 0x2D, 0x2D, 0x2B, 0x2B, 0x2B, 0x2B, 0x2B, 0x2B, 0x2B, 0x2B, 0xA6, 0x5F, 0xA6, 0xA6,
    0xAF, 0x61, 0xDF, 0x47, 0x70, 0x53, 0x73, 0xB5, 0x74, 0x46, 0x54, 0x4F, 0x64, 0x38, 0x66, 0x65, 0x6E, 0x3D, 0xB1,
    0x3D, 0x3D, 0x28, 0x29, 0xF7, 0x98, 0xB0, 0xB7, 0xB7, 0x76, 0x6E, 0xB2, 0xA6, 0xA0,
};

// Converts exactly one byte in place. The terminator keeps the buffer a valid string, and the
// length of 1 keeps it out of the conversion.
std::uint8_t to_oem(unsigned byte) {
    char text[2] = {static_cast<char>(byte), '\0'};
    platform::ansi_to_oem(text, 1);
    return static_cast<std::uint8_t>(text[0]);
}

std::uint8_t to_ansi(unsigned byte) {
    char text[2] = {static_cast<char>(byte), '\0'};
    platform::oem_to_ansi(text, 1);
    return static_cast<std::uint8_t>(text[0]);
}

// The character a byte stands for in `page`, as UTF-8; empty when undefined.
std::string utf8_of(const char* page, unsigned byte) {
    // iconv_open answers (iconv_t)-1 for a page it does not know. The empty result that follows
    // makes the callers skip the byte as if it were undefined.
    iconv_t converter = iconv_open("UTF-8", page);
    if (converter == reinterpret_cast<iconv_t>(-1)) return "";
    char in_byte = static_cast<char>(byte);
    char* in = &in_byte;
    std::size_t in_left = 1;
    // Any single character takes at most four bytes in UTF-8, so eight bytes always suffice.
    char out_bytes[8];
    char* out = out_bytes;
    std::size_t out_left = sizeof out_bytes;
    // iconv answers (size_t)-1 when the byte has no character in the page, for example a hole in
    // CP1252. The empty string then marks the byte as undefined.
    const bool converted = iconv(converter, &in, &in_left, &out, &out_left) != static_cast<std::size_t>(-1);
    iconv_close(converter);
    // iconv advances `out` past each byte it writes, so out_bytes to out is exactly the character.
    return converted ? std::string(out_bytes, out) : "";
}

TEST(CodePages, KnownAnchorsAndAsciiIdentity) {
    EXPECT_EQ(to_oem(0xE9), 0x82);  // e acute
    EXPECT_EQ(to_ansi(0x82), 0xE9);
    for (unsigned byte = 0; byte < 0x80; ++byte) {
        EXPECT_EQ(to_oem(byte), byte);
        EXPECT_EQ(to_ansi(byte), byte);
    }
}

// For each ANSI byte that has a character, every OEM byte that holds the same character must map
// to it in both directions. Each such pair adds one to `shared`.
TEST(CodePages, EveryCharacterInBothPagesRoundTrips) {
    int shared = 0;
    for (unsigned ansi = 0x80; ansi < 256; ++ansi) {
        const std::string character = utf8_of("CP1252", ansi);
        if (character.empty()) continue;
        for (unsigned oem = 0x80; oem < 256; ++oem) {
            if (utf8_of("CP437", oem) != character) continue;
            ++shared;
            EXPECT_EQ(to_oem(ansi), oem) << std::hex << ansi;
            EXPECT_EQ(to_ansi(oem), ansi) << std::hex << oem;
        }
    }
    EXPECT_GT(shared, 40);  // Latin-1 letters and signs, the no-break space
}

// Checks all 128 upper bytes in each direction, so bytes shared by both pages must also agree with
// the recorded tables.
TEST(CodePages, CharactersWithoutCounterpartTakeTheWin32BestFit) {
    for (unsigned byte = 0x80; byte < 256; ++byte) {
        EXPECT_EQ(to_oem(byte), win32_ansi_to_oem_upper[byte - 0x80]) << "ANSI " << std::hex << byte;
        EXPECT_EQ(to_ansi(byte), win32_oem_to_ansi_upper[byte - 0x80]) << "OEM " << std::hex << byte;
    }
}

// exact_in_oem takes ANSI text and exact_in_ansi takes OEM text. A byte counts as exact when its
// character exists somewhere in the other page, whatever best fit the converter would give.
TEST(CodePages, ExactOnlyWhereBothPagesHoldTheCharacter) {
    const auto exact_in_oem = [](unsigned byte) {
        const char text = static_cast<char>(byte);
        return platform::exact_in_oem(&text, 1);
    };
    const auto exact_in_ansi = [](unsigned byte) {
        const char text = static_cast<char>(byte);
        return platform::exact_in_ansi(&text, 1);
    };
    // Starts at 1, so the NUL byte is left out of this check.
    for (unsigned byte = 1; byte < 0x80; ++byte) {
        EXPECT_TRUE(exact_in_oem(byte));
        EXPECT_TRUE(exact_in_ansi(byte));
    }
    for (unsigned byte = 0x80; byte < 256; ++byte) {
        bool ansi_shared = false;
        bool oem_shared = false;
        for (unsigned other = 0x80; other < 256; ++other) {
            const std::string ansi = utf8_of("CP1252", byte);
            const std::string oem = utf8_of("CP437", byte);
            // `ansi_shared` becomes true once any OEM byte holds the character that `byte` has in
            // ANSI; `oem_shared` works the same way in the other direction.
            ansi_shared = ansi_shared || (!ansi.empty() && utf8_of("CP437", other) == ansi);
            oem_shared = oem_shared || (!oem.empty() && utf8_of("CP1252", other) == oem);
        }
        EXPECT_EQ(exact_in_oem(byte), ansi_shared) << "ANSI " << std::hex << byte;
        EXPECT_EQ(exact_in_ansi(byte), oem_shared) << "OEM " << std::hex << byte;
    }
    // The broken bar comes back from its best fit (a half block) as itself,
    // yet is no exact conversion.
    EXPECT_EQ(to_ansi(to_oem(0xA6)), 0xA6);
    // A round trip that gives the byte back is not enough. Exactness depends on the character
    // existing in the other page.
    EXPECT_FALSE(exact_in_oem(0xA6));
    // A text is exact when every byte is.
    EXPECT_TRUE(platform::exact_in_oem("caf\xE9\\x", 6));
    EXPECT_FALSE(platform::exact_in_oem("a\x80.txt", 6));  // euro sign
    EXPECT_FALSE(platform::exact_in_oem("a\x99.txt", 6));  // trade mark sign
    EXPECT_FALSE(platform::exact_in_ansi("\xB0.txt", 5));  // light shade
}

// Without a length, conversion stops at the terminator. ANSI 0xC0 has only a best fit of 'A' in
// OEM, so converting back leaves 'A' and not the original byte.
TEST(CodePages, ConvertsInPlaceKeepingTheLength) {
    char text[] = "caf\xE9 \xC0 x";
    platform::ansi_to_oem(text);
    EXPECT_STREQ(text, "caf\x82 A x");
    platform::oem_to_ansi(text);
    EXPECT_STREQ(text, "caf\xE9 A x");

    // With a length, a NUL inside is converted like any byte and stays NUL.
    char counted[] = {'\xE9', '\0', '\xE9', '!'};
    // The explicit length of 4 carries the conversion past the NUL: both 0xE9 bytes become 0x82,
    // and the NUL and '!' stay as they were.
    platform::ansi_to_oem(counted, sizeof counted);
    EXPECT_EQ(std::string(counted, sizeof counted), std::string("\x82\0\x82!", 4));
}

}  // namespace
