// Inflating one deflated block's zlib stream as it is read, chunk by chunk,
// into output of bounded size, so that an entry of any size is unpacked in
// a few MiB of memory. It checks what inflate_buffer checks, with the same
// data errors: the stream must be whole and undamaged, ask for no preset
// dictionary, give exactly the entry's size and match its Adler-32 value;
// bytes after the stream's end are ignored.
//
// Nothing here prints, ends the run or reads the run's state. One thread at
// a time may use an inflater; it is kept from one entry to the next.
#pragma once

#include <cstdint>
#include <optional>

#include "pak/deflate_library.h"

// Output room that keeps one step's work well above the cost of a call:
// any room works, this is what callers are expected to give.
constexpr std::uint32_t stream_inflater_output_bytes = std::uint32_t{1} << 20;

struct StreamInflater;
StreamInflater* create_stream_inflater();             // nullptr when out of memory
void free_stream_inflater(StreamInflater* inflater);  // nullptr is allowed

// Starts a stream that must inflate to exactly `size` bytes. False when
// the inflater cannot start (out of memory).
bool inflater_begin(StreamInflater* inflater, std::uint32_t size);

// What one step did: stream bytes taken from the input (once the stream has
// ended, perhaps a few bytes beyond its end), data bytes written
// to the output; `done` once the stream has ended with exactly the size and
// its Adler-32 value matched, or the data error that ends it.
struct InflateStep {
    std::uint32_t consumed = 0;
    std::uint32_t produced = 0;
    bool done = false;
    std::optional<DataError> error;
};

// Takes stream bytes from `input` (`length` of them; `input_ends` when they
// are the last of the stream's bytes) and writes at most `room` data bytes
// to `out`. A step stops when the input is used up, the output is full or
// the stream has ended. Call it again with the input not consumed and more,
// until it is done or reports an error; after either, call inflater_begin
// before the next stream.
InflateStep inflater_step(StreamInflater* inflater, const std::uint8_t* input, std::uint32_t length, bool input_ends,
                          std::uint8_t* out, std::uint32_t room);
