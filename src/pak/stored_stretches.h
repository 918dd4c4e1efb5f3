// One zlib stream for an input in which stretches of noise lie among
// packable data: the noise as stored blocks, each packable stretch deflated
// by zlib with the 32 KiB of input before it as its history, all joined on
// byte boundaries into one stream with one Adler-32.
//
// A deflater that cuts blocks only every few thousand symbols codes a few
// kilobytes of noise among text with the text's codes, at more than eight
// bits a byte; stored, they cost their length and five bytes a block. The
// history keeps what the packable stretches repeat of each other, which
// stretches deflated apart would lose.
//
// Nothing here prints, ends the run or keeps anything between calls but the
// stream state its caller keeps.
#pragma once

#include <cstdint>

#include "pak/deflate_library.h"

struct z_stream_s;  // zlib's stream state

// Which stretches are noise: one flag per chunk of `chunk_bytes` (the last
// chunk may be shorter), nonzero for noise.
struct StretchMap {
    const std::uint8_t* noise = nullptr;
    std::uint32_t chunk_bytes = 0;
};

// Failure codes besides zlib's own; the same as the deflate library's.
constexpr int stretches_no_memory = deflate_no_memory;
constexpr int stretches_no_room = 2;

// Writes the zlib stream of the `size` bytes at `data` into `out` (room for
// `room` bytes), the packable stretches deflated by zlib at `level` through
// the raw stream state kept in `slot` (made on first use, reset for each
// stretch). The header's second byte is left for the caller to set.
DeflateOutcome deflate_with_stored_stretches(z_stream_s*& slot, int level, const std::uint8_t* data, std::uint32_t size,
                                             StretchMap map, std::uint8_t* out, std::uint32_t room);

// The zlib stream of the whole input deflated by zlib at `level` through the
// same raw stream state (its header's second byte left for the caller): the
// bytes of zlib's own one-shot stream, so that one state serves a deflater's
// short inputs as well.
DeflateOutcome deflate_whole_with_stretches_state(z_stream_s*& slot, int level, const std::uint8_t* data,
                                                  std::uint32_t size, std::uint8_t* out, std::uint32_t room);

// Frees a stream state made by deflate_with_stored_stretches.
void free_stretches_stream(z_stream_s*& slot);
