#include "pak/deflate_library.h"

#include <zlib.h>

#include <algorithm>

const char* deflate_library_name() { return "zlib"; }

const char* deflate_library_version() { return zlibVersion(); }

DeflateOutcome deflate_buffer(const std::uint8_t* data, std::uint32_t size, int level, std::uint8_t* out,
                              std::uint32_t room) {
    uLongf length = room;
    const int result = compress2(out, &length, data, size, level);
    if (result != Z_OK) return {0, result};
    return {static_cast<std::uint32_t>(length), 0};
}

namespace {

// Texts for the outcomes the library gives no words for.
constexpr const char* ends_short = "the stream ends before the entry's size";
constexpr const char* runs_long = "the stream holds more than the entry's size";
constexpr const char* cut_short = "the stream is cut short";
constexpr const char* needs_dictionary = "the stream needs a preset dictionary";
constexpr const char* no_memory = "out of memory";

}  // namespace

// The output is produced in steps of `output_step` bytes: the stream's
// Adler-32 value is then summed over bytes that are still in the processor's
// cache instead of over the whole buffer once more at the end.
std::optional<DataError> inflate_buffer(const std::uint8_t* stream, std::uint32_t stream_length, std::uint8_t* out,
                                        std::uint32_t size) {
    constexpr std::uint32_t output_step = 256 * 1024;
    z_stream z{};
    z.next_in = const_cast<Bytef*>(stream);
    z.avail_in = stream_length;
    if (inflateInit(&z) != Z_OK) return DataError{no_memory};
    z.next_out = out;
    z.avail_out = 0;
    std::uint32_t left = size;
    int result = Z_OK;
    while (result == Z_OK) {
        if (z.avail_out == 0) {
            if (left == 0) break;
            z.avail_out = std::min(left, output_step);
            left -= z.avail_out;
        }
        result = inflate(&z, Z_NO_FLUSH);
    }
    // The output is full: the stream must now end without another byte.
    std::uint8_t spare = 0;
    if (result == Z_OK) {
        z.next_out = &spare;
        z.avail_out = 1;
        do {
            result = inflate(&z, Z_NO_FLUSH);
        } while (result == Z_OK && z.avail_out == 1);
    }
    const uLong produced = z.total_out;
    const char* message = z.msg;
    inflateEnd(&z);
    if (produced > size) return DataError{runs_long};
    switch (result) {
        case Z_STREAM_END:
            if (produced < size) return DataError{ends_short};
            return std::nullopt;
        case Z_NEED_DICT:
            return DataError{needs_dictionary};
        case Z_BUF_ERROR:
            return DataError{cut_short};
        case Z_MEM_ERROR:
            return DataError{no_memory};
        default:
            return DataError{message != nullptr ? message : "damaged stream"};
    }
}
