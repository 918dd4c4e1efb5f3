#include "pak/stored_stretches.h"

#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <new>

namespace {

constexpr std::uint32_t history_bytes = 32 * 1024;
constexpr std::uint32_t stored_block_bytes = 65535;
constexpr std::uint32_t zlib_header_bytes = 2;

// Where the stream is being written.
struct Output {
    std::uint8_t* bytes;
    std::uint32_t room;
    std::uint32_t at = 0;

    bool fits(std::uint64_t more) const { return at + more <= room; }
};

// Writes a stretch of noise as stored blocks of up to stored_block_bytes.
// With `header_written` the first block's three header bits and the padding
// to the byte boundary are in the output already (they end the bits of the
// packable stretch before); every other block begins with a header byte of
// its own.
bool write_stored(Output& output, const std::uint8_t* data, std::uint32_t length, bool header_written,
                  bool ends_stream) {
    std::uint32_t done = 0;
    bool first = true;
    do {
        const std::uint32_t block = std::min(stored_block_bytes, length - done);
        const bool last = ends_stream && done + block == length;
        if (!(first && header_written)) {
            if (!output.fits(1)) return false;
            output.bytes[output.at++] = last ? 1 : 0;  // final or not; type 0, stored
        }
        if (!output.fits(std::uint64_t{4} + block)) return false;
        const std::uint8_t lengths[4] = {static_cast<std::uint8_t>(block), static_cast<std::uint8_t>(block >> 8),
                                         static_cast<std::uint8_t>(~block), static_cast<std::uint8_t>(~block >> 8)};
        std::memcpy(output.bytes + output.at, lengths, sizeof lengths);
        std::memcpy(output.bytes + output.at + sizeof lengths, data + done, block);
        output.at += static_cast<std::uint32_t>(sizeof lengths) + block;
        done += block;
        first = false;
    } while (done < length);
    return true;
}

// The raw stream state, made at `level` for the first input and reset, at
// `level`, for each next one; zlib's failure code, or 0.
int stream_ready(z_stream*& slot, int level) {
    if (slot != nullptr)
        return deflateReset(slot) == Z_OK && deflateParams(slot, level, Z_DEFAULT_STRATEGY) == Z_OK ? 0
                                                                                                    : Z_STREAM_ERROR;
    auto* stream = new (std::nothrow) z_stream{};
    if (stream == nullptr) return stretches_no_memory;
    const int result = deflateInit2(stream, level, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
    if (result != Z_OK) {
        delete stream;
        return result == Z_MEM_ERROR ? stretches_no_memory : result;
    }
    slot = stream;
    return 0;
}

// Deflates the packable stretch data[start, end) with the input before it
// as its history. The stream's last stretch ends with a final block;
// another ends with the header bits of the stored block that follows it
// (`stored_final`: whether that block is the stream's last) and the padding
// to the byte boundary, so that the stored block's lengths come next.
int write_packed(z_stream*& slot, int level, const std::uint8_t* data, std::uint32_t start, std::uint32_t end,
                 bool ends_stream, bool stored_final, Output& output) {
    if (const int failure = stream_ready(slot, level); failure != 0) return failure;
    z_stream& stream = *slot;
    const std::uint32_t history = std::min(start, history_bytes);
    if (history != 0 && deflateSetDictionary(&stream, data + start - history, history) != Z_OK) return Z_STREAM_ERROR;
    stream.next_in = const_cast<Bytef*>(data + start);
    stream.avail_in = end - start;
    stream.next_out = output.bytes + output.at;
    stream.avail_out = output.room - output.at;
    const int result = deflate(&stream, ends_stream ? Z_FINISH : Z_BLOCK);
    if (ends_stream) {
        if (result != Z_STREAM_END) return result == Z_OK || result == Z_BUF_ERROR ? stretches_no_room : result;
        output.at = static_cast<std::uint32_t>(stream.next_out - output.bytes);
        return 0;
    }
    if (result != Z_OK || stream.avail_in != 0 || stream.avail_out == 0) return stretches_no_room;
    // Up to seven bits of the last block are still held; the stored
    // block's header and the padding complete their byte.
    int bits = 0;
    if (deflatePrime(&stream, 3, stored_final ? 1 : 0) != Z_OK || deflatePending(&stream, nullptr, &bits) != Z_OK)
        return Z_STREAM_ERROR;
    if (bits % 8 != 0 && deflatePrime(&stream, 8 - bits % 8, 0) != Z_OK) return Z_STREAM_ERROR;
    const int flushed = deflate(&stream, Z_BLOCK);
    unsigned pending = 0;
    if ((flushed != Z_OK && flushed != Z_BUF_ERROR) || deflatePending(&stream, &pending, &bits) != Z_OK)
        return Z_STREAM_ERROR;
    if (pending != 0 || bits != 0) return stretches_no_room;
    output.at = static_cast<std::uint32_t>(stream.next_out - output.bytes);
    return 0;
}

bool is_noise(StretchMap map, std::uint32_t chunk) { return map.noise[chunk] != 0; }

}  // namespace

DeflateOutcome deflate_with_stored_stretches(z_stream_s*& slot, int level, const std::uint8_t* data, std::uint32_t size,
                                             StretchMap map, std::uint8_t* out, std::uint32_t room) {
    Output output{out, room};
    if (!output.fits(zlib_header_bytes)) return {0, stretches_no_room};
    out[output.at++] = 0x78;
    out[output.at++] = 0x01;  // the level's bits are the caller's to set
    const std::uint32_t chunks = size == 0 ? 0 : (size - 1) / map.chunk_bytes + 1;
    std::uint32_t chunk = 0;
    bool header_written = false;  // the next stored block's header ends the bits before it
    while (chunk < chunks) {
        const bool noise = is_noise(map, chunk);
        std::uint32_t next = chunk + 1;
        while (next < chunks && is_noise(map, next) == noise) ++next;
        const std::uint32_t start = chunk * map.chunk_bytes;
        const std::uint32_t end = next == chunks ? size : next * map.chunk_bytes;
        const bool ends_stream = next == chunks;
        if (noise) {
            if (!write_stored(output, data + start, end - start, header_written, ends_stream))
                return {0, stretches_no_room};
            header_written = false;
        } else {
            // The noise that follows: whether its first stored block ends the stream.
            std::uint32_t after = next;
            while (after < chunks && is_noise(map, after)) ++after;
            const std::uint32_t noise_end = after == chunks ? size : after * map.chunk_bytes;
            const bool stored_final = !ends_stream && after == chunks && noise_end - end <= stored_block_bytes;
            if (const int failure = write_packed(slot, level, data, start, end, ends_stream, stored_final, output);
                failure != 0)
                return {0, failure};
            header_written = !ends_stream;
        }
        chunk = next;
    }
    if (chunks == 0 && !write_stored(output, data, 0, false, true)) return {0, stretches_no_room};
    if (!output.fits(4)) return {0, stretches_no_room};
    const auto adler = static_cast<std::uint32_t>(adler32(adler32(0, nullptr, 0), data, size));
    for (int shift = 24; shift >= 0; shift -= 8) out[output.at++] = static_cast<std::uint8_t>(adler >> shift);
    return {output.at, 0};
}

DeflateOutcome deflate_whole_with_stretches_state(z_stream_s*& slot, int level, const std::uint8_t* data,
                                                  std::uint32_t size, std::uint8_t* out, std::uint32_t room) {
    Output output{out, room};
    if (!output.fits(zlib_header_bytes)) return {0, stretches_no_room};
    out[output.at++] = 0x78;
    out[output.at++] = 0x01;  // the level's bits are the caller's to set
    if (const int failure = write_packed(slot, level, data, 0, size, true, false, output); failure != 0)
        return {0, failure};
    if (!output.fits(4)) return {0, stretches_no_room};
    const auto adler = static_cast<std::uint32_t>(adler32(adler32(0, nullptr, 0), data, size));
    for (int shift = 24; shift >= 0; shift -= 8) out[output.at++] = static_cast<std::uint8_t>(adler >> shift);
    return {output.at, 0};
}

void free_stretches_stream(z_stream_s*& slot) {
    if (slot == nullptr) return;
    deflateEnd(slot);
    delete slot;
    slot = nullptr;
}
