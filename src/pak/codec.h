// One entry's data block: packing a file's bytes, writing a block, reading it
// back and unpacking it.
#pragma once

#include <cstdint>

#include "platform/platform.h"

// The output room for the deflated stream of `n` bytes: n + n/500 + 1024,
// modulo 2^32.
std::uint32_t packed_capacity(std::uint32_t n);

// Reads up to `size` bytes of `source` into `state.data_buffer`, closes the
// source and, at a level of 1 to 9, deflates them into `state.packed_buffer`.
// Sets `state.block_flag` and `state.packed_len`. Returns the number of bytes
// read, which is less than `size` when the file turned out shorter.
std::uint32_t pack_block(platform::File* source, std::uint32_t size);

// Writes one block at the archive's current position and returns that
// position. `bytes` holds `stored_length` bytes: the plain data of a stored
// block, or the stream of a deflated one (then `stored_length` is also the
// packed length written after the flag).
std::int64_t write_block(platform::File* archive, std::uint32_t flag, const std::uint8_t* bytes,
                         std::uint32_t stored_length);

// What a block header at an entry's offset says.
struct BlockHeader {
    bool inside_archive = false;  // the whole block lies within the file
    std::uint32_t flag = 0;
    std::uint32_t stored_length = 0;  // bytes after the header
};

// Seeks to `offset`, reads the block's flag (and packed length when it is
// deflated) into `state.block_flag` and `state.packed_len`. A block that would
// run past the end of the archive file is reported as not inside it.
BlockHeader read_block_header(platform::File* archive, std::int32_t offset, std::int32_t size);

// Reads `length` bytes of a block into `buffer`. A read error ends the run
// with code 7; returns false when the file ended first.
bool read_block_bytes(platform::File* archive, std::uint8_t* buffer, std::uint32_t length);

// Deflate never turns one byte of stream into more than 1032 bytes of data
// (two bits for a match of 258 bytes).
constexpr std::uint64_t deflate_max_ratio = 1032;

// False when a stream of `packed_len` bytes cannot inflate to `size` bytes.
bool may_inflate_to(std::uint32_t packed_len, std::int32_t size);

// Inflates the `state.packed_len` bytes of `state.packed_buffer` into
// `state.data_buffer` and releases the packed buffer. Sets
// `state.data_error`: 0 when the stream is good and gives exactly `size`
// bytes, otherwise nonzero (the decompressor's code where it has one).
void unpack_block(std::int32_t size);
