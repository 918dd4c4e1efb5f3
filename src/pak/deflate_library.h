// The deflate library, whole buffers in and whole buffers out. Nothing is
// kept between calls but what a caller keeps itself (a Deflater), so any
// number of threads may call these at once.
// This file and its .cpp are the only ones that know which library it is.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

// Why a stream does not inflate to the data it should: a static text, in the
// library's words where the library gives them.
struct DataError {
    const char* reason;
};

// The bytes' CRC-32 and Adler-32 values together: whether bytes read twice
// are the same bytes.
std::uint64_t bytes_fingerprint(const std::uint8_t* bytes, std::size_t length);

// For the banner: the library's name and its version.
const char* deflate_library_name();
const char* deflate_library_version();

// What deflating gave: the stream's length, or the library's failure code
// (nonzero) when it failed; deflate_no_memory when a compressor or buffer
// could not be had.
struct DeflateOutcome {
    std::uint32_t length = 0;
    int failure = 0;
};
constexpr int deflate_no_memory = 1;

// Deflates `size` bytes of `data` at `level` (1 to 9) as a zlib stream into
// `out`, which has room for `room` bytes (packed_capacity(size) is always
// enough). The stream's header names the level as zlib's does (its second
// byte is 0x01 at level 1, 0x5E at 2 to 5, 0x9C at 6 and 0xDA at 7 to 9),
// whichever library made the rest.
DeflateOutcome deflate_buffer(const std::uint8_t* data, std::uint32_t size, int level, std::uint8_t* out,
                              std::uint32_t room);

// A compressor for one level that its owner keeps from one buffer to the
// next: making one costs about as much as deflating a few kilobytes. One
// thread at a time may use it; the output is the same as deflate_buffer's.
struct Deflater;
Deflater* create_deflater(int level);    // nullptr when out of memory
void free_deflater(Deflater* deflater);  // nullptr is allowed
// What a deflater of `level` takes at most, once it has packed inputs of
// every kind, in bytes (0 for a level outside 1 to 9).
std::uint64_t deflater_bytes(int level);
DeflateOutcome deflate_buffer(Deflater* deflater, const std::uint8_t* data, std::uint32_t size, std::uint8_t* out,
                              std::uint32_t room);

// Which library and matching packs an input is weighed on a sample of it:
// `weighing_sample_slices` slices of `weighing_slice_bytes`, each from the
// middle of its own part of the input (weighing_slice_start).
constexpr std::uint32_t weighing_sample_slices = 4;
constexpr std::uint32_t weighing_slice_bytes = 2048;
constexpr std::uint32_t weighing_sample_bytes = weighing_sample_slices * weighing_slice_bytes;
// Where slice `slice` of the sample of an input of `size` bytes (at least
// weighing_slice_bytes) begins.
std::uint64_t weighing_slice_start(std::uint64_t size, std::uint32_t slice);
// Copies the sample of the `size` bytes at `data` (at least
// weighing_slice_bytes) into `sample` (weighing_sample_bytes).
void take_weighing_sample(const std::uint8_t* data, std::uint64_t size, std::uint8_t* sample);
// Deflates `size` bytes that are one part of a larger input, weighed on that
// input's sample (`whole_sample`, weighing_sample_bytes) instead of their
// own, so that every part takes the road that the whole input would, and the
// parts together pack about as small as the whole. The rest of the rule
// looks at the part's own bytes.
DeflateOutcome deflate_part(Deflater* deflater, const std::uint8_t* data, std::uint32_t size,
                            const std::uint8_t* whole_sample, std::uint8_t* out, std::uint32_t room);

// Inflates the zlib stream of `stream_length` bytes into exactly `size`
// bytes at `out`. A stream that is damaged, needs a preset dictionary, or
// holds fewer or more than `size` bytes is a data error; an inflater that
// found no memory gives an error for which inflater_had_no_memory holds.
std::optional<DataError> inflate_buffer(const std::uint8_t* stream, std::uint32_t stream_length, std::uint8_t* out,
                                        std::uint32_t size);
// Whether `error` says that the inflater found no memory, which tells
// nothing of the data.
bool inflater_had_no_memory(const DataError& error);

// The bytes of the stream that weighing's greedy matching makes of a
// weighing sample (weighing_sample_bytes), with `deflater`'s matcher: how
// well the input the sample stands for packs, roughly. 0 when memory ran
// out.
std::uint32_t packed_sample_bytes(Deflater* deflater, const std::uint8_t* sample);
