#include "pak/deflate_library.h"

#include <libdeflate.h>
#include <zlib.h>

#include <cstdio>
#include <new>

#include "pak/inflate_error_texts.h"

namespace {

// What a run level writes. libdeflate is the faster library, but on short
// inputs its streams are longer than zlib's: it stores inputs of a few dozen
// bytes as they are, and on text of up to a few kilobytes it writes about
// 4 % more at every level up to 9, enough to make archives of small files
// larger than zlib's. So inputs of up to `largest_short_input` bytes get
// zlib's stream at the run level, and so does text of up to
// `largest_short_text` bytes where `zlib_for_text` says; everything else
// gets libdeflate's at `libdeflate_level`. The table keeps every run level
// within 0.1 % of zlib's bytes at that level (or smaller) at the least
// processor time, with no level packing larger than the level below it
// (bench/codec-sizes.sh and bench/codec_rules.py measure it).
constexpr std::uint32_t largest_short_input = 64;
constexpr std::uint32_t largest_short_text = 4096;

struct LevelRule {
    bool zlib_for_text;
    int libdeflate_level;
};

constexpr LevelRule level_rules[] = {
    {false, 0},  // level 0 stores; never deflated
    {false, 1}, {false, 1}, {true, 2}, {true, 3}, {true, 4}, {true, 6}, {true, 7}, {true, 7}, {true, 7},
};
constexpr int level_count = sizeof level_rules / sizeof level_rules[0];

const LevelRule* rule_for(int level) { return level >= 1 && level < level_count ? &level_rules[level] : nullptr; }

// The stream header's second byte as zlib writes it at `level`: the level's
// class in the top two bits (0 for 1, 1 for 2 to 5, 2 for 6, 3 for 7 to 9),
// no preset dictionary, and the check bits that make the first two bytes,
// read big-endian, a multiple of 31. Whichever library packed the stream,
// its header names the run level the same way.
std::uint8_t header_flags(std::uint8_t method, int level) {
    const unsigned level_class = level < 2 ? 0 : level < 6 ? 1 : level == 6 ? 2 : 3;
    const unsigned flags = level_class << 6;
    const unsigned remainder = (method * 256u + flags) % 31;
    return static_cast<std::uint8_t>(remainder == 0 ? flags : flags + 31 - remainder);
}

// Text: no control byte but the whitespace ones. Bytes from 0x80 up count
// as text, so that UTF-8 and the code pages' letters do.
bool looks_like_text(const std::uint8_t* data, std::uint32_t size) {
    for (std::uint32_t i = 0; i < size; ++i) {
        const std::uint8_t byte = data[i];
        if (byte == 0x7F || (byte < 0x20 && (byte < 0x09 || byte > 0x0D))) return false;
    }
    return true;
}

}  // namespace

const char* deflate_library_name() { return "libdeflate"; }

// libdeflate has no call that tells its version: this is the version of the
// header the program was built with, which is the library it links.
const char* deflate_library_version() {
    static const auto text = [] {
        struct Text {
            char bytes[64];
        } result{};
        std::snprintf(result.bytes, sizeof result.bytes, "%s (zlib %s for short files)", LIBDEFLATE_VERSION_STRING,
                      zlibVersion());
        return result;
    }();
    return text.bytes;
}

struct Deflater {
    libdeflate_compressor* compressor = nullptr;
    z_stream* zlib = nullptr;  // made for the first input that zlib packs
    int level = 0;
    const LevelRule* rule = nullptr;
};

namespace {

// Failure codes of deflating; libdeflate itself gives none.
constexpr int no_memory_code = 1;
constexpr int no_room_code = 2;

// Texts for the outcomes of inflating, which the library names only by a number.
using namespace inflate_error_text;

// A valid zlib header whose flag asks for a preset dictionary.
bool asks_for_dictionary(const std::uint8_t* stream, std::uint32_t stream_length) {
    return stream_length >= 2 && (stream[1] & 0x20) != 0 && ((stream[0] << 8) | stream[1]) % 31 == 0;
}

}  // namespace

Deflater* create_deflater(int level) {
    const LevelRule* rule = rule_for(level);
    if (rule == nullptr) return nullptr;
    libdeflate_compressor* compressor = libdeflate_alloc_compressor(rule->libdeflate_level);
    if (compressor == nullptr) return nullptr;
    auto* deflater = new (std::nothrow) Deflater{compressor, nullptr, level, rule};
    if (deflater == nullptr) libdeflate_free_compressor(compressor);
    return deflater;
}

void free_deflater(Deflater* deflater) {
    if (deflater == nullptr) return;
    libdeflate_free_compressor(deflater->compressor);
    if (deflater->zlib != nullptr) deflateEnd(deflater->zlib);
    delete deflater->zlib;
    delete deflater;
}

namespace {

// zlib's one-shot stream at the deflater's level, from a stream state kept
// between calls: the same bytes as compress2, without its set-up each time.
DeflateOutcome deflate_with_zlib(Deflater* deflater, const std::uint8_t* data, std::uint32_t size, std::uint8_t* out,
                                 std::uint32_t room) {
    if (deflater->zlib == nullptr) {
        auto* stream = new (std::nothrow) z_stream{};
        if (stream == nullptr) return {0, no_memory_code};
        const int result = deflateInit(stream, deflater->level);
        if (result != Z_OK) {
            delete stream;
            return {0, result};
        }
        deflater->zlib = stream;
    } else {
        const int result = deflateReset(deflater->zlib);
        if (result != Z_OK) return {0, result};
    }
    z_stream* stream = deflater->zlib;
    stream->next_in = const_cast<Bytef*>(data);
    stream->avail_in = size;
    stream->next_out = out;
    stream->avail_out = room;
    const int result = deflate(stream, Z_FINISH);
    if (result == Z_STREAM_END) return {static_cast<std::uint32_t>(stream->total_out), 0};
    return {0, result == Z_OK || result == Z_BUF_ERROR ? no_room_code : result};
}

}  // namespace

namespace {

DeflateOutcome deflate_by_rule(Deflater* deflater, const std::uint8_t* data, std::uint32_t size, std::uint8_t* out,
                               std::uint32_t room) {
    const LevelRule& rule = *deflater->rule;
    if (size <= largest_short_input ||
        (rule.zlib_for_text && size <= largest_short_text && looks_like_text(data, size)))
        return deflate_with_zlib(deflater, data, size, out, room);
    const std::size_t length = libdeflate_zlib_compress(deflater->compressor, data, size, out, room);
    if (length == 0) return {0, no_room_code};
    return {static_cast<std::uint32_t>(length), 0};
}

}  // namespace

DeflateOutcome deflate_buffer(Deflater* deflater, const std::uint8_t* data, std::uint32_t size, std::uint8_t* out,
                              std::uint32_t room) {
    const DeflateOutcome outcome = deflate_by_rule(deflater, data, size, out, room);
    // Every stream begins with its two header bytes.
    if (outcome.failure == 0 && outcome.length >= 2) out[1] = header_flags(out[0], deflater->level);
    return outcome;
}

DeflateOutcome deflate_buffer(const std::uint8_t* data, std::uint32_t size, int level, std::uint8_t* out,
                              std::uint32_t room) {
    Deflater* deflater = create_deflater(level);
    if (deflater == nullptr) return {0, no_memory_code};
    const DeflateOutcome outcome = deflate_buffer(deflater, data, size, out, room);
    free_deflater(deflater);
    return outcome;
}

std::optional<DataError> inflate_buffer(const std::uint8_t* stream, std::uint32_t stream_length, std::uint8_t* out,
                                        std::uint32_t size) {
    libdeflate_decompressor* decompressor = libdeflate_alloc_decompressor();
    if (decompressor == nullptr) return DataError{no_memory};
    // Without a place for the length produced, the library demands exactly
    // `size` bytes: fewer and more are both failures.
    const libdeflate_result result =
        libdeflate_zlib_decompress(decompressor, stream, stream_length, out, size, nullptr);
    libdeflate_free_decompressor(decompressor);
    switch (result) {
        case LIBDEFLATE_SUCCESS:
            return std::nullopt;
        case LIBDEFLATE_SHORT_OUTPUT:
            return DataError{ends_short};
        case LIBDEFLATE_INSUFFICIENT_SPACE:
            return DataError{runs_long};
        default:
            return DataError{asks_for_dictionary(stream, stream_length) ? needs_dictionary : damaged};
    }
}
