// One entry's data block: the room for its stream, its header's length, and
// unpacking a deflated block's stream (pak/archive_writer.h writes blocks).
// Nothing here prints or ends the run, and nothing is kept between calls.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>

#include "pak/deflate_library.h"
#include "pak/format.h"

// The output room for the deflated stream of `n` bytes: n + n/500 + 1024,
// modulo 2^32.
std::uint32_t packed_capacity(std::uint32_t n);

// Makes `buffer` hold at least `room` bytes (`held` says how many it holds),
// for a buffer kept from one entry to the next: kept when it does, otherwise
// let go before a larger one is taken, so that two are never held at once.
// False when memory runs out.
bool ensure_buffer_room(std::unique_ptr<std::uint8_t[]>& buffer, std::uint32_t& held, std::uint32_t room);

// The block's header: the flag, and for a deflated block the stream's length.
std::uint32_t block_header_bytes(std::uint32_t flag);

// Deflate never turns one byte of stream into more than 1032 bytes of data
// (two bits for a match of 258 bytes).
constexpr std::uint64_t deflate_max_ratio = 1032;

// False when a stream of `packed_len` bytes cannot inflate to `size` bytes.
bool may_inflate_to(std::uint32_t packed_len, std::int32_t size);

// Inflates a deflated block's stream of `stream_length` bytes into exactly
// `size` bytes at `data`. Nothing when the data is good, otherwise the data
// error: a damaged stream, or one that gives fewer or more than `size` bytes.
std::optional<DataError> unpack_block(const std::uint8_t* stream, std::uint32_t stream_length, std::uint8_t* data,
                                      std::uint32_t size);
