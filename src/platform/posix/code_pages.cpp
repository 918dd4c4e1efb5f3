// Code-page tables built through iconv, and the ANSI <-> OEM conversions.
//
// Each byte of one page is decoded to Unicode and encoded in the other page.
// A character without an exact counterpart takes the best-fit result of the
// Win32 conversion functions: first iconv's transliteration when it yields a
// single byte (the base letter of an accented letter, mostly), then the
// corrections below where the Win32 results differ from it, else '?'.

#include <iconv.h>
#include <locale.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <initializer_list>
#include <optional>
#include <span>

#include "platform/platform.h"
#include "platform/posix/code_page_tables.h"

namespace platform::posix {
namespace {

static_assert(sizeof(wchar_t) == 4, "WCHAR_T must hold a whole code point");

constexpr char32_t unknown_code = 0;

// Best-fit results of the Win32 conversions (CharToOemA, OemToCharA) that
// iconv's transliteration does not give. Applied last, over everything else.
struct Correction {
    std::uint8_t from;
    std::uint8_t to;
};

constexpr Correction ansi_to_oem_corrections[] = {
    {0x84, 0x2C},  // U+201E double low-9 quote -> ,
    {0x85, 0x2E},  // U+2026 ellipsis -> .
    {0x87, 0xD8},  // U+2021 double dagger -> U+256A
    {0x89, 0x25},  // U+2030 per mille -> %
    {0x8C, 0x4F},  // U+0152 OE ligature -> O
    {0x91, 0x60},  // U+2018 left single quote -> `
    {0x95, 0x07},  // U+2022 bullet -> the bullet the OEM font shows for 07
    {0x97, 0x2D},  // U+2014 em dash -> -
    {0x99, 0x54},  // U+2122 trade mark -> T
    {0x9C, 0x6F},  // U+0153 oe ligature -> o
    {0xA4, 0x0F},  // U+00A4 currency sign -> the sun U+263C shown for 0F
    {0xA6, 0xDD},  // U+00A6 broken bar -> U+258C
    {0xA7, 0x15},  // U+00A7 section sign -> the same sign shown for 15
    {0xA8, 0x22},  // U+00A8 diaeresis -> "
    {0xA9, 0x63},  // U+00A9 copyright -> c
    {0xAE, 0x72},  // U+00AE registered -> r
    {0xAF, 0x5F},  // U+00AF macron -> _
    {0xB6, 0x14},  // U+00B6 pilcrow -> the same sign shown for 14
    {0xBE, 0x5F},  // U+00BE three quarters -> _
    {0xDE, 0x5F},  // U+00DE capital thorn -> _
    {0xFE, 0x5F},  // U+00FE small thorn -> _
};

constexpr Correction oem_to_ansi_corrections[] = {
    {0x9E, 0x50},  // U+20A7 peseta -> P
    {0xA9, 0xAC},  // U+2310 reversed not -> U+00AC
    // Shades, blocks and box drawing -> U+00A6 broken bar, '+' or '-'.
    {0xB0, 0xA6},
    {0xB1, 0xA6},
    {0xB2, 0xA6},
    {0xB3, 0xA6},
    {0xB4, 0xA6},
    {0xB5, 0xA6},
    {0xB6, 0xA6},
    {0xB7, 0x2B},
    {0xB8, 0x2B},
    {0xB9, 0xA6},
    {0xBA, 0xA6},
    {0xBB, 0x2B},
    {0xBC, 0x2B},
    {0xBD, 0x2B},
    {0xBE, 0x2B},
    {0xC1, 0x2D},
    {0xC2, 0x2D},
    {0xC6, 0xA6},
    {0xC7, 0xA6},
    {0xC8, 0x2B},
    {0xC9, 0x2B},
    {0xCA, 0x2D},
    {0xCB, 0x2D},
    {0xCC, 0xA6},
    {0xCD, 0x2D},
    {0xCE, 0x2B},
    {0xCF, 0x2D},
    {0xD0, 0x2D},
    {0xD1, 0x2D},
    {0xD2, 0x2D},
    {0xD3, 0x2B},
    {0xD4, 0x2B},
    {0xD5, 0x2B},
    {0xD6, 0x2B},
    {0xD7, 0x2B},
    {0xD8, 0x2B},
    {0xDB, 0xA6},
    {0xDC, 0x5F},
    {0xDD, 0xA6},
    {0xDE, 0xA6},
    {0xDF, 0xAF},
    {0xFE, 0xA6},
    // Greek letters and mathematical signs -> the nearest Latin letter or sign.
    {0xE0, 0x61},
    {0xE2, 0x47},
    {0xE3, 0x70},
    {0xE4, 0x53},
    {0xE5, 0x73},
    {0xE7, 0x74},
    {0xE8, 0x46},
    {0xE9, 0x54},
    {0xEA, 0x4F},
    {0xEB, 0x64},
    {0xEC, 0x38},
    {0xED, 0x66},
    {0xEE, 0x65},
    {0xEF, 0x6E},
    {0xF0, 0x3D},
    {0xF2, 0x3D},
    {0xF3, 0x3D},
    {0xF4, 0x28},
    {0xF5, 0x29},
    {0xF7, 0x98},
    {0xF9, 0xB7},
    {0xFB, 0x76},
};

// One iconv conversion descriptor, closed with the object.
class Converter {
public:
    Converter(std::initializer_list<const char*> to_names, std::initializer_list<const char*> from_names) {
        for (const char* to : to_names) {
            for (const char* from : from_names) {
                descriptor_ = iconv_open(to, from);
                if (is_open()) return;
            }
        }
    }
    ~Converter() {
        if (is_open()) iconv_close(descriptor_);
    }
    Converter(const Converter&) = delete;
    Converter& operator=(const Converter&) = delete;

    bool is_open() const { return descriptor_ != reinterpret_cast<iconv_t>(-1); }

    // Converts all of `input` into `output`; false when the converter is not
    // open or the input could not be converted completely.
    bool convert(const void* input, std::size_t length, std::string& output) {
        output.clear();
        if (!is_open()) return false;
        iconv(descriptor_, nullptr, nullptr, nullptr, nullptr);
        char buffer[64];
        char* in = const_cast<char*>(static_cast<const char*>(input));
        std::size_t in_left = length;
        char* out = buffer;
        std::size_t out_left = sizeof buffer;
        const std::size_t result = iconv(descriptor_, &in, &in_left, &out, &out_left);
        if (result == static_cast<std::size_t>(-1) || in_left != 0) return false;
        char* flush_out = out;
        if (iconv(descriptor_, nullptr, nullptr, &flush_out, &out_left) == static_cast<std::size_t>(-1)) return false;
        output.assign(buffer, flush_out);
        return true;
    }

    iconv_t descriptor() const { return descriptor_; }

private:
    iconv_t descriptor_ = reinterpret_cast<iconv_t>(-1);
};

const std::initializer_list<const char*> ansi_names = {"CP1252", "WINDOWS-1252"};
const std::initializer_list<const char*> oem_names = {"CP437", "IBM437"};

// Decodes every byte of a page. A byte the page leaves undefined stands for
// the C1 control of the same number, as Windows takes it. `known` tells
// whether the page could be decoded at all.
std::array<char32_t, 256> decode_page(std::initializer_list<const char*> page, bool& known) {
    std::array<char32_t, 256> codes = {};
    Converter decoder({"WCHAR_T"}, page);
    known = decoder.is_open();
    std::string wide;
    for (unsigned byte = 0; byte < 256; ++byte) {
        if (byte < 0x80) {
            codes[byte] = byte;
        } else if (!decoder.is_open()) {
            codes[byte] = unknown_code;
        } else {
            const char input = static_cast<char>(byte);
            if (decoder.convert(&input, 1, wide) && wide.size() == sizeof(wchar_t)) {
                wchar_t code = 0;
                std::memcpy(&code, wide.data(), sizeof code);
                codes[byte] = static_cast<char32_t>(code);
            } else {
                codes[byte] = byte;
            }
        }
    }
    return codes;
}

std::array<Utf8Sequence, 256> utf8_of_page(const std::array<char32_t, 256>& codes) {
    std::array<Utf8Sequence, 256> sequences = {};
    Converter encoder({"UTF-8"}, {"WCHAR_T"});
    std::string utf8;
    for (unsigned byte = 0; byte < 256; ++byte) {
        Utf8Sequence& sequence = sequences[byte];
        const auto code = static_cast<wchar_t>(codes[byte]);
        if (byte < 0x80) {
            sequence.length = 1;
            sequence.bytes[0] = static_cast<char>(byte);
        } else if (codes[byte] != unknown_code && encoder.convert(&code, sizeof code, utf8) && !utf8.empty() &&
                   utf8.size() <= sequence.bytes.size()) {
            sequence.length = static_cast<std::uint8_t>(utf8.size());
            std::copy(utf8.begin(), utf8.end(), sequence.bytes.begin());
        } else {
            sequence.length = 1;
            sequence.bytes[0] = '?';
        }
    }
    return sequences;
}

std::optional<std::uint8_t> exact_byte(const std::array<char32_t, 256>& codes, char32_t code) {
    if (code == unknown_code) return std::nullopt;
    for (unsigned byte = 0; byte < 256; ++byte) {
        if (codes[byte] == code) return static_cast<std::uint8_t>(byte);
    }
    return std::nullopt;
}

// Makes iconv's transliteration use the rules of the C.UTF-8 locale (which
// knows base letters) on this thread while the object lives; the process's
// locale stays untouched.
class TransliterationLocale {
public:
    TransliterationLocale() {
        for (const char* name : {"C.UTF-8", "C.utf8"}) {
            locale_ = newlocale(LC_CTYPE_MASK, name, static_cast<locale_t>(nullptr));
            if (locale_ != static_cast<locale_t>(nullptr)) break;
        }
        if (locale_ != static_cast<locale_t>(nullptr)) previous_ = uselocale(locale_);
    }
    ~TransliterationLocale() {
        if (locale_ == static_cast<locale_t>(nullptr)) return;
        uselocale(previous_);
        freelocale(locale_);
    }
    TransliterationLocale(const TransliterationLocale&) = delete;
    TransliterationLocale& operator=(const TransliterationLocale&) = delete;

private:
    locale_t locale_ = static_cast<locale_t>(nullptr);
    locale_t previous_ = static_cast<locale_t>(nullptr);
};

std::array<std::uint8_t, 256> conversion_table(const std::array<char32_t, 256>& from_codes,
                                               const std::array<char32_t, 256>& to_codes,
                                               const char* transliterating_target,
                                               std::span<const Correction> corrections, bool pages_known) {
    std::array<std::uint8_t, 256> table = {};
    TransliterationLocale locale;
    Converter transliterator({transliterating_target}, {"WCHAR_T"});
    std::string result;
    for (unsigned byte = 0; byte < 256; ++byte) {
        if (byte < 0x80) {
            table[byte] = static_cast<std::uint8_t>(byte);
            continue;
        }
        const char32_t code = from_codes[byte];
        if (const auto exact = exact_byte(to_codes, code)) {
            table[byte] = *exact;
            continue;
        }
        table[byte] = '?';
        if (code == unknown_code) continue;
        const auto wide = static_cast<wchar_t>(code);
        // The transliteration writes '?' for what it cannot convert.
        if (transliterator.convert(&wide, sizeof wide, result) && result.size() == 1 && result[0] != '?' &&
            result[0] != '\0')
            table[byte] = static_cast<std::uint8_t>(result[0]);
    }
    if (pages_known) {
        for (const Correction& correction : corrections) table[correction.from] = correction.to;
    }
    return table;
}

CodePageTables build_tables() {
    CodePageTables tables;
    bool ansi_known = false;
    bool oem_known = false;
    tables.ansi_code = decode_page(ansi_names, ansi_known);
    tables.oem_code = decode_page(oem_names, oem_known);
    const bool pages_known = ansi_known && oem_known;
    tables.ansi_utf8 = utf8_of_page(tables.ansi_code);
    tables.oem_utf8 = utf8_of_page(tables.oem_code);
    tables.ansi_to_oem =
        conversion_table(tables.ansi_code, tables.oem_code, "CP437//TRANSLIT", ansi_to_oem_corrections, pages_known);
    tables.oem_to_ansi =
        conversion_table(tables.oem_code, tables.ansi_code, "CP1252//TRANSLIT", oem_to_ansi_corrections, pages_known);
    for (unsigned byte = 0; byte < 256; ++byte) {
        tables.ansi_exact_in_oem[byte] = byte < 0x80 || exact_byte(tables.oem_code, tables.ansi_code[byte]).has_value();
        tables.oem_exact_in_ansi[byte] = byte < 0x80 || exact_byte(tables.ansi_code, tables.oem_code[byte]).has_value();
    }
    return tables;
}

// Code points of the upper half of the ANSI page, sorted, for the way back.
struct AnsiIndexEntry {
    char32_t code;
    std::uint8_t byte;
};

struct AnsiIndex {
    std::array<AnsiIndexEntry, 128> entries = {};
    std::size_t count = 0;
};

const AnsiIndex& ansi_index() {
    static const AnsiIndex index = [] {
        AnsiIndex built;
        const CodePageTables& tables = code_page_tables();
        for (unsigned byte = 0x80; byte < 256; ++byte) {
            if (tables.ansi_code[byte] == unknown_code) continue;
            built.entries[built.count++] = {tables.ansi_code[byte], static_cast<std::uint8_t>(byte)};
        }
        std::sort(built.entries.begin(), built.entries.begin() + built.count,
                  [](const AnsiIndexEntry& a, const AnsiIndexEntry& b) { return a.code < b.code; });
        return built;
    }();
    return index;
}

void convert_bytes(char* text, std::size_t length, const std::array<std::uint8_t, 256>& table) {
    for (std::size_t i = 0; i < length; ++i) {
        text[i] = static_cast<char>(table[static_cast<unsigned char>(text[i])]);
    }
}

}  // namespace

const CodePageTables& code_page_tables() {
    static const CodePageTables tables = build_tables();
    return tables;
}

int ansi_byte_for(char32_t code) {
    if (code < 0x80) return static_cast<int>(code);
    const AnsiIndex& index = ansi_index();
    const auto end = index.entries.begin() + index.count;
    const auto found =
        std::lower_bound(index.entries.begin(), end, code,
                         [](const AnsiIndexEntry& entry, char32_t wanted) { return entry.code < wanted; });
    if (found == end || found->code != code) return -1;
    return found->byte;
}

std::string ansi_from_utf8(std::string_view text, bool* exact) {
    std::string ansi;
    ansi.reserve(text.size());
    if (std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; })) {
        ansi.assign(text);
        return ansi;
    }
    // One decoder per thread, kept for the many names of a search.
    thread_local Converter decoder({"WCHAR_T"}, {"UTF-8"});
    if (!decoder.is_open()) {
        for (char c : text) ansi.push_back(static_cast<unsigned char>(c) < 0x80 ? c : '?');
        if (exact != nullptr) *exact = false;
        return ansi;
    }
    iconv(decoder.descriptor(), nullptr, nullptr, nullptr, nullptr);
    char* in = const_cast<char*>(text.data());
    std::size_t in_left = text.size();
    while (in_left > 0) {
        wchar_t wide[256];
        char* out = reinterpret_cast<char*>(wide);
        std::size_t out_left = sizeof wide;
        const std::size_t result = iconv(decoder.descriptor(), &in, &in_left, &out, &out_left);
        const std::size_t produced = (sizeof wide - out_left) / sizeof(wchar_t);
        for (std::size_t i = 0; i < produced; ++i) {
            const int byte = ansi_byte_for(static_cast<char32_t>(wide[i]));
            ansi.push_back(byte < 0 ? '?' : static_cast<char>(byte));
            if (byte < 0 && exact != nullptr) *exact = false;
        }
        if (result == static_cast<std::size_t>(-1) && errno != E2BIG) {
            // An invalid or incomplete sequence: give up one byte and resume.
            ansi.push_back('?');
            if (exact != nullptr) *exact = false;
            ++in;
            --in_left;
            iconv(decoder.descriptor(), nullptr, nullptr, nullptr, nullptr);
        }
    }
    return ansi;
}

}  // namespace platform::posix

namespace platform {

void ansi_to_oem(char* text) { ansi_to_oem(text, std::strlen(text)); }

void oem_to_ansi(char* text) { oem_to_ansi(text, std::strlen(text)); }

void ansi_to_oem(char* text, std::size_t length) {
    posix::convert_bytes(text, length, posix::code_page_tables().ansi_to_oem);
}

void oem_to_ansi(char* text, std::size_t length) {
    posix::convert_bytes(text, length, posix::code_page_tables().oem_to_ansi);
}

namespace {

bool all_exact(const char* text, std::size_t length, const std::array<bool, 256>& exact) {
    for (std::size_t i = 0; i < length; ++i) {
        if (!exact[static_cast<unsigned char>(text[i])]) return false;
    }
    return true;
}

}  // namespace

bool exact_in_oem(const char* ansi_text, std::size_t length) {
    return all_exact(ansi_text, length, posix::code_page_tables().ansi_exact_in_oem);
}

bool exact_in_ansi(const char* oem_text, std::size_t length) {
    return all_exact(oem_text, length, posix::code_page_tables().oem_exact_in_ansi);
}

}  // namespace platform
