#include "pak/pieced_stream.h"

#include <zlib.h>

#include <cstring>
#include <new>

#include "pak/codec.h"
#include "pak/deflate_library.h"

namespace {

// The zlib header and trailer around the deflate data of a whole stream.
constexpr std::uint32_t zlib_header_bytes = 2;
constexpr std::uint32_t zlib_trailer_bytes = 4;

// What follows a piece's last block when more pieces follow: the length
// fields of an empty stored block (its three header bits, all zero, and the
// padding to the byte boundary come before), then a second empty stored
// block, whose header byte (here 00) begins on a byte boundary. The second
// block costs five bytes a piece and lets a reader that knows these bytes
// find where a piece ends, set that header byte's final bit in its own copy,
// and inflate the piece alone as a complete deflate stream.
constexpr std::uint8_t piece_end_marker[] = {0x00, 0x00, 0xFF, 0xFF, 0x00, 0x00, 0x00, 0xFF, 0xFF};

// A sample that weighing's greedy matching packs to this share of its size
// or more stands for data that packs too little for a smaller room to be
// worth a guess.
constexpr double least_guessed_share = 0.9;
// The room guessed for a piece: its size times the share its input's sample
// packs to, times this, and `guess_slack_bytes` more. The greedy matching of
// short slices packs larger than the near-optimal one of a whole piece on
// most inputs; the margin covers most pieces that pack worse than the sample
// (bench/pieces.sh rooms).
constexpr double guess_margin = 1.25;
constexpr std::uint32_t guess_slack_bytes = 128 * 1024;

// Scratch for the inflater that walks a piece's blocks; what it writes is
// thrown away.
constexpr std::uint32_t walk_output_bytes = 64 * 1024;

std::uint32_t read_be32(const std::uint8_t* bytes) {
    return static_cast<std::uint32_t>(bytes[0]) << 24 | static_cast<std::uint32_t>(bytes[1]) << 16 |
           static_cast<std::uint32_t>(bytes[2]) << 8 | static_cast<std::uint32_t>(bytes[3]);
}

}  // namespace

std::uint32_t stream_piece_count(std::uint64_t size) {
    if (size == 0) return 1;
    return static_cast<std::uint32_t>((size + stream_piece_bytes - 1) / stream_piece_bytes);
}

std::array<std::uint8_t, 2> zlib_stream_header(int level) {
    const unsigned hint = level <= 1 ? 0 : level <= 5 ? 1 : level == 6 ? 2 : 3;
    const unsigned method = 0x78;  // deflate, 32 KiB window
    unsigned flags = hint << 6;
    flags += 31 - (method * 256 + flags) % 31;
    return {static_cast<std::uint8_t>(method), static_cast<std::uint8_t>(flags)};
}

std::uint32_t piece_capacity(std::uint32_t size) {
    // The whole stream that deflate_buffer writes fits packed_capacity; a
    // joined piece is that stream without its six bytes of header and
    // trailer, and with at most ten bytes added.
    return packed_capacity(size) + 4;
}

struct PiecePacker {
    Deflater* deflater = nullptr;
    z_stream walker{};
    bool walker_ready = false;
    std::uint8_t walk_output[walk_output_bytes];
};

PiecePacker* create_piece_packer(int level) {
    if (level < 1 || level > 9) return nullptr;
    auto* packer = new (std::nothrow) PiecePacker;
    if (packer == nullptr) return nullptr;
    packer->deflater = create_deflater(level);
    if (packer->deflater == nullptr || inflateInit2(&packer->walker, -MAX_WBITS) != Z_OK) {
        free_piece_packer(packer);
        return nullptr;
    }
    packer->walker_ready = true;
    return packer;
}

void free_piece_packer(PiecePacker* packer) {
    if (packer == nullptr) return;
    free_deflater(packer->deflater);
    if (packer->walker_ready) inflateEnd(&packer->walker);
    delete packer;
}

Deflater* piece_packer_deflater(PiecePacker* packer) { return packer->deflater; }

std::uint64_t piece_packer_bytes(int level) {
    // The walker's inflate state with its 32 KiB window, a few kilobytes more.
    constexpr std::uint64_t walker_bytes = 48 * 1024;
    return deflater_bytes(level) + sizeof(PiecePacker) + walker_bytes;
}

std::uint32_t guessed_piece_room(PiecePacker* packer, const std::uint8_t* whole_sample, std::uint32_t size) {
    const std::uint32_t full = piece_capacity(size);
    const std::uint32_t sample_stream = packed_sample_bytes(packer->deflater, whole_sample);
    const double share = double(sample_stream) / double(weighing_sample_bytes);
    if (sample_stream == 0 || share >= least_guessed_share) return full;
    const double guess = double(size) * share * guess_margin + guess_slack_bytes;
    return guess < double(full) ? static_cast<std::uint32_t>(guess) : full;
}

namespace {

// Where the last block of a piece's deflate data begins and where its
// end-of-block code ends, in bits from the data's start.
struct LastBlock {
    bool found = false;
    std::uint64_t header_bit = 0;
    std::uint64_t end_bit = 0;
};

// Inflates the raw deflate data, stopping at every block boundary, the way
// zlib's own joining example does. Inflating costs a fraction of deflating.
LastBlock find_last_block(PiecePacker* packer, const std::uint8_t* data, std::uint32_t length) {
    z_stream& walker = packer->walker;
    LastBlock last;
    if (inflateReset(&walker) != Z_OK) return last;
    walker.next_in = const_cast<Bytef*>(data);
    walker.avail_in = length;
    std::uint64_t block_start = 0;
    for (;;) {
        walker.next_out = packer->walk_output;
        walker.avail_out = walk_output_bytes;
        const int result = inflate(&walker, Z_BLOCK);
        if (result != Z_OK && result != Z_BUF_ERROR) return last;
        const int type = walker.data_type;
        if ((type & 128) != 0) {
            // At a block boundary: every block but the last is followed by
            // the next one's header, here.
            const std::uint64_t used = static_cast<std::uint64_t>(walker.next_in - data);
            const std::uint64_t bit = used * 8 - static_cast<std::uint64_t>(type & 7);
            if ((type & 64) != 0) {
                last.found = true;
                last.header_bit = block_start;
                last.end_bit = bit;
                return last;
            }
            block_start = bit;
        } else if (result == Z_BUF_ERROR || (walker.avail_in == 0 && walker.avail_out != 0)) {
            return last;  // the data ends inside a block
        }
    }
}

}  // namespace

PackedPiece pack_piece(PiecePacker* packer, const std::uint8_t* data, std::uint32_t size, bool last,
                       const std::uint8_t* whole_sample, std::uint8_t* out, std::uint32_t room) {
    PackedPiece piece;
    const DeflateOutcome outcome = deflate_part(packer->deflater, data, size, whole_sample, out, room);
    if (outcome.failure != 0) {
        piece.failure = outcome.failure;
        return piece;
    }
    if (outcome.length < zlib_header_bytes + zlib_trailer_bytes) {
        piece.failure = piece_not_joinable;
        return piece;
    }
    const std::uint32_t raw_length = outcome.length - zlib_header_bytes - zlib_trailer_bytes;
    piece.adler = read_be32(out + zlib_header_bytes + raw_length);
    std::memmove(out, out + zlib_header_bytes, raw_length);
    if (last) {
        piece.length = raw_length;
        return piece;
    }

    const LastBlock block = find_last_block(packer, out, raw_length);
    if (!block.found || block.end_bit > std::uint64_t{raw_length} * 8) {
        piece.failure = piece_not_joinable;
        return piece;
    }
    out[block.header_bit / 8] &= static_cast<std::uint8_t>(~(1u << (block.header_bit % 8)));
    // The first empty stored block: three zero header bits right after the
    // last block, zero bits up to the byte boundary, then the marker.
    const std::uint64_t stored_header_end = block.end_bit + 3;
    const std::uint32_t aligned = static_cast<std::uint32_t>((stored_header_end + 7) / 8);
    if (std::uint64_t{aligned} + sizeof piece_end_marker > room) {
        piece.failure = piece_no_room;
        return piece;
    }
    const std::uint32_t end_byte = static_cast<std::uint32_t>(block.end_bit / 8);
    if (block.end_bit % 8 != 0) {
        out[end_byte] &= static_cast<std::uint8_t>((1u << (block.end_bit % 8)) - 1);
        for (std::uint32_t i = end_byte + 1; i < aligned; ++i) out[i] = 0;
    } else {
        for (std::uint32_t i = end_byte; i < aligned; ++i) out[i] = 0;
    }
    std::memcpy(out + aligned, piece_end_marker, sizeof piece_end_marker);
    piece.length = aligned + static_cast<std::uint32_t>(sizeof piece_end_marker);
    return piece;
}

void PiecedAdler::add_piece(std::uint32_t piece_adler, std::uint32_t piece_size) {
    adler_ = static_cast<std::uint32_t>(adler32_combine(adler_, piece_adler, static_cast<z_off_t>(piece_size)));
}

std::array<std::uint8_t, 4> PiecedAdler::trailer() const {
    return {static_cast<std::uint8_t>(adler_ >> 24), static_cast<std::uint8_t>(adler_ >> 16),
            static_cast<std::uint8_t>(adler_ >> 8), static_cast<std::uint8_t>(adler_)};
}
