// Packs a fixed input of two pieces and a little more in pieces at every
// level, joins each stream and reads it back with the stream inflater; prints
// one line per level:
//   <level> <stream length> <Adler-32 of the stream's bytes> <ok or the fault>
// Built for Linux and for Windows, so that the two builds' streams can be
// compared byte for byte without storing them. Given a file (and a level),
// it packs the file's bytes instead (at that level only): what the program
// should store for that file.

#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "pak/deflate_library.h"
#include "pak/pieced_stream.h"
#include "pak/stream_inflater.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// Runs of text and of pseudo-random bytes, the same on every system.
Bytes fixed_input() {
    const std::size_t size = 2 * std::size_t{stream_piece_bytes} + 12345;
    static const char text[] = "stone ship fire and the of kara molith\n";
    Bytes data(size);
    std::uint32_t state = 1;
    for (std::size_t i = 0; i < size; ++i) {
        state = state * 1103515245u + 12345u;
        data[i] = (i / 5000) % 3 == 0 ? static_cast<std::uint8_t>(state >> 24)
                                      : static_cast<std::uint8_t>(text[(i + state % 7) % (sizeof text - 1)]);
    }
    return data;
}

Bytes pack(const Bytes& data, int level) {
    PiecePacker* packer = create_piece_packer(level);
    Bytes stream;
    const auto header = zlib_stream_header(level);
    stream.insert(stream.end(), header.begin(), header.end());
    Bytes room(piece_capacity(stream_piece_bytes));
    Bytes sample(weighing_sample_bytes);
    take_weighing_sample(data.data(), data.size(), sample.data());
    PiecedAdler adler;
    for (std::size_t at = 0; at < data.size(); at += stream_piece_bytes) {
        const auto size = static_cast<std::uint32_t>(std::min<std::size_t>(stream_piece_bytes, data.size() - at));
        const PackedPiece piece = pack_piece(packer, data.data() + at, size, at + size == data.size(), sample.data(),
                                             room.data(), static_cast<std::uint32_t>(room.size()));
        if (piece.failure != 0) {
            free_piece_packer(packer);
            return {};
        }
        stream.insert(stream.end(), room.begin(), room.begin() + piece.length);
        adler.add_piece(piece.adler, size);
    }
    free_piece_packer(packer);
    const auto trailer = adler.trailer();
    stream.insert(stream.end(), trailer.begin(), trailer.end());
    return stream;
}

const char* read_back(const Bytes& stream, const Bytes& data) {
    StreamInflater* inflater = create_stream_inflater();
    inflater_begin(inflater, static_cast<std::uint32_t>(data.size()));
    Bytes out(stream_inflater_output_bytes);
    std::size_t in = 0;
    std::size_t produced = 0;
    const char* verdict = "ok";
    for (;;) {
        const std::size_t take = std::min<std::size_t>(100000, stream.size() - in);
        const InflateStep step =
            inflater_step(inflater, stream.data() + in, static_cast<std::uint32_t>(take), in + take == stream.size(),
                          out.data(), static_cast<std::uint32_t>(out.size()));
        if (!std::equal(out.begin(), out.begin() + step.produced, data.begin() + static_cast<std::ptrdiff_t>(produced)))
            verdict = "different-data";
        produced += step.produced;
        in += step.consumed;
        if (step.error) verdict = "data-error";
        if (step.done || step.error) break;
    }
    free_stream_inflater(inflater);
    return verdict;
}

Bytes file_bytes(const char* path) {
    Bytes data;
    std::FILE* file = std::fopen(path, "rb");
    if (file == nullptr) return data;
    std::uint8_t chunk[65536];
    for (std::size_t got; (got = std::fread(chunk, 1, sizeof chunk, file)) > 0;)
        data.insert(data.end(), chunk, chunk + got);
    std::fclose(file);
    return data;
}

}  // namespace

int main(int argc, char** argv) {
    const Bytes data = argc > 1 ? file_bytes(argv[1]) : fixed_input();
    if (data.size() < weighing_slice_bytes) {
        std::fprintf(stderr, "no input of at least %u bytes\n", weighing_slice_bytes);
        return 1;
    }
    const int only = argc > 2 ? std::atoi(argv[2]) : 0;
    for (int level = 1; level <= 9; ++level) {
        if (only != 0 && level != only) continue;
        const Bytes stream = pack(data, level);
        if (stream.empty()) {
            std::printf("%d 0 0 pack-failed\n", level);
            continue;
        }
        std::printf("%d %zu %08lX %s\n", level, stream.size(),
                    adler32(1, stream.data(), static_cast<uInt>(stream.size())), read_back(stream, data));
    }
    return 0;
}
