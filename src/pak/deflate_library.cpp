#include "pak/deflate_library.h"

#include <libdeflate.h>
#include <zlib.h>

#include <cstdio>
#include <cstring>
#include <new>

namespace {

// libdeflate stores inputs of a few dozen bytes as they are (up to 51 bytes
// at level 1, 19 at level 9), where zlib's stream is often shorter: 40 bytes
// of 'a' take 51 bytes instead of 12, no data 11 instead of 8. Inputs up to
// this size get the shorter of the two libraries' streams.
constexpr std::uint32_t largest_small_input = 64;

}  // namespace

const char* deflate_library_name() { return "libdeflate"; }

// libdeflate has no call that tells its version: this is the version of the
// header the program was built with, which is the library it links.
const char* deflate_library_version() {
    static const auto text = [] {
        struct Text {
            char bytes[96];
        } result{};
        std::snprintf(result.bytes, sizeof result.bytes, "%s (zlib %s for files of up to %u bytes)",
                      LIBDEFLATE_VERSION_STRING, zlibVersion(), static_cast<unsigned>(largest_small_input));
        return result;
    }();
    return text.bytes;
}

struct Deflater {
    libdeflate_compressor* compressor = nullptr;
    int level = 0;
};

namespace {

// Failure codes of deflating; libdeflate itself gives none.
constexpr int no_memory_code = 1;
constexpr int no_room_code = 2;

// Texts for the outcomes of inflating, which the library names only by a number.
constexpr const char* damaged = "the stream is damaged";
constexpr const char* ends_short = "the stream ends before the entry's size";
constexpr const char* runs_long = "the stream holds more than the entry's size";
constexpr const char* needs_dictionary = "the stream needs a preset dictionary";
constexpr const char* no_memory = "out of memory";

// A valid zlib header whose flag asks for a preset dictionary.
bool asks_for_dictionary(const std::uint8_t* stream, std::uint32_t stream_length) {
    return stream_length >= 2 && (stream[1] & 0x20) != 0 && ((stream[0] << 8) | stream[1]) % 31 == 0;
}

}  // namespace

Deflater* create_deflater(int level) {
    libdeflate_compressor* compressor = libdeflate_alloc_compressor(level);
    if (compressor == nullptr) return nullptr;
    auto* deflater = new (std::nothrow) Deflater{compressor, level};
    if (deflater == nullptr) libdeflate_free_compressor(compressor);
    return deflater;
}

void free_deflater(Deflater* deflater) {
    if (deflater == nullptr) return;
    libdeflate_free_compressor(deflater->compressor);
    delete deflater;
}

DeflateOutcome deflate_buffer(Deflater* deflater, const std::uint8_t* data, std::uint32_t size, std::uint8_t* out,
                              std::uint32_t room) {
    const std::size_t length = libdeflate_zlib_compress(deflater->compressor, data, size, out, room);
    if (length == 0) return {0, no_room_code};
    if (size > largest_small_input) return {static_cast<std::uint32_t>(length), 0};
    // zlib's stream for a small input fits in a few dozen bytes.
    std::uint8_t other[largest_small_input + 64];
    uLongf other_length = sizeof other;
    const int result = compress2(other, &other_length, data, size, deflater->level);
    if (result != Z_OK) return {0, result};
    if (other_length > length || other_length > room) return {static_cast<std::uint32_t>(length), 0};
    std::memcpy(out, other, other_length);
    return {static_cast<std::uint32_t>(other_length), 0};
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
