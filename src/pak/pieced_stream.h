// One large input packed as one zlib stream in pieces of a fixed size, each
// piece deflated on its own (on any worker, in any order) and the pieces
// joined in order between one header and one trailer. The stream is an
// ordinary zlib stream: any inflater reads it whole.
//
// A piece is deflated with no history of the pieces before it, by the same
// rule and library as a whole input at that level, weighed on the whole
// input's sample (deflate_part), so that every piece takes the road the
// whole input would. All but
// the last piece are then made to end on a byte boundary with their last
// block not final, followed by two empty stored blocks (ending in the nine
// bytes 00 00 FF FF 00 00 00 FF FF), so that the next piece's first block
// begins on the next byte. The last piece keeps its final block as it was
// made.
//
// Why this way: deflating with the previous 32 KiB as a preset dictionary
// (zlib's deflateSetDictionary and a sync flush per piece) writes slightly
// smaller streams, but at zlib's speed, about a third of libdeflate's; and
// libdeflate has no dictionary. Without the history the pieces of 4 MiB of
// a file cost about 0.01 to 0.03 % against the same input deflated whole,
// and up to about 0.5 % on a file whose next piece repeats what the last
// one ended with (bench/pieces.sh measures it). A piece depends on nothing
// but its own bytes and the whole input's sample, so the stream's bytes are
// the same whatever the number of workers.
//
// Nothing here prints, ends the run or keeps anything between calls but what
// its caller keeps (a PiecePacker per worker).
#pragma once

#include <array>
#include <cstdint>

#include "pak/deflate_library.h"

// The bytes of every piece but the last; the last holds the rest (1 to
// `stream_piece_bytes` bytes). A constant of the format writer: never taken
// from the number of workers or the memory, so that any run on any system
// writes the same stream for the same input and level.
constexpr std::uint32_t stream_piece_bytes = std::uint32_t{4} << 20;

// How many pieces an input of `size` bytes is packed in (1 for an empty one).
std::uint32_t stream_piece_count(std::uint64_t size);

// The zlib header for a run level (1 to 9): a 32 KiB window, no dictionary,
// and the level hint zlib itself would write (0 for level 1, 1 for 2 to 5,
// 2 for 6, 3 for 7 to 9) with its check bits.
std::array<std::uint8_t, 2> zlib_stream_header(int level);

// The room a packed piece of `size` bytes may need, header and trailer of a
// whole stream and the joining bytes included.
std::uint32_t piece_capacity(std::uint32_t size);

// What packing a piece gave: its bytes (`length` at the start of the room
// given), the Adler-32 of its plain bytes, or a failure code (nonzero): the
// deflate library's, or one of the codes below.
struct PackedPiece {
    std::uint32_t length = 0;
    std::uint32_t adler = 1;
    int failure = 0;
};
constexpr int piece_no_memory = deflate_no_memory;
constexpr int piece_no_room = 2;
constexpr int piece_not_joinable = 3;  // the deflated piece could not be read back

// What one worker keeps between its pieces: the deflater of the run level,
// and the inflater that finds where a piece's last block begins and ends.
// One thread at a time may use a packer.
struct PiecePacker;
PiecePacker* create_piece_packer(int level);  // nullptr when out of memory or no level 1 to 9
void free_piece_packer(PiecePacker* packer);  // nullptr is allowed
// The packer's deflater, for inputs packed whole at the same level: a worker
// then keeps one compressor, not two.
Deflater* piece_packer_deflater(PiecePacker* packer);
// What a packer of `level` takes, its deflater included, in bytes.
std::uint64_t piece_packer_bytes(int level);

// The room to give a piece of `size` bytes of an input whose weighing sample
// is `whole_sample`: about what the sample says its stream takes, with a
// margin, or piece_capacity(size) where the sample looks like noise or
// `packer` finds no memory. A stream packs to the same bytes in any room it
// fits, and a room too small gives piece_no_room, so a guess that falls
// short costs packing the piece again, never other bytes.
std::uint32_t guessed_piece_room(PiecePacker* packer, const std::uint8_t* whole_sample, std::uint32_t size);

// Packs the `size` bytes of one piece into `out` (room for `room` bytes;
// piece_capacity(size) is always enough): its deflate blocks only, with no
// header or trailer. With `last` false the piece ends on a byte boundary with
// a block that is not final, ready for the next piece to follow.
// `whole_sample` is the whole input's sample (take_weighing_sample, or its
// slices read from the file at weighing_slice_start); without it (nullptr)
// the piece is weighed on its own bytes.
PackedPiece pack_piece(PiecePacker* packer, const std::uint8_t* data, std::uint32_t size, bool last,
                       const std::uint8_t* whole_sample, std::uint8_t* out, std::uint32_t room);

// Joins the pieces' Adler-32 values in stream order into the value of the
// whole input, for the trailer that closes the stream.
class PiecedAdler {
public:
    void add_piece(std::uint32_t piece_adler, std::uint32_t piece_size);
    std::uint32_t value() const { return adler_; }
    // The four bytes of the trailer: the Adler-32 value, most significant first.
    std::array<std::uint8_t, 4> trailer() const;

private:
    std::uint32_t adler_ = 1;
};
