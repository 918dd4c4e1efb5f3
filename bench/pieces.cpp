// Measures packing one large input in pieces against packing it whole, and
// inflating a large stream in bounded chunks against inflating it whole.
//
//   bench/pieces.sh pack FILE...     for each file and run level 1 to 9: the
//       stream's bytes packed whole (deflate_buffer) and in pieces of 1, 2,
//       4 and 8 MiB (pack_piece, joined), the cost in per cent, and the
//       processor time per MiB; then zlib's own way of pieces (the previous
//       32 KiB as a preset dictionary, a sync flush per piece) at zlib
//       levels 1, 6 and 9 against compress2 whole.
//   bench/pieces.sh inflate FILE     the file packed at level 6 (whole and in
//       pieces of the program's size), then the time to inflate it: whole
//       with libdeflate (what unpacking does today), as a stream with the
//       program's StreamInflater, with zlib, with ISA-L when it was built
//       with it, and piece by piece with libdeflate.
//   bench/pieces.sh join FILE...     for each file and run levels 1, 6 and 9:
//       the processor time of packing its pieces of the program's size to
//       join (the walk to each piece's last block included) against packing
//       them as last pieces (no walk), the walk's share of a piece, and the
//       time to inflate the same pieces whole with libdeflate and ISA-L: what
//       a walk with a faster inflater could come down to.
//   bench/pieces.sh cost FILE...     for run levels 1, 6 and 9: the bytes of
//       every file above one piece packed whole and in pieces of the
//       program's size, file by file and in total, and the cost in per cent:
//       what packing in pieces costs an archive of those files.
//   bench/pieces.sh rooms FILE...    at run level 9: for every file above one
//       piece, the room guessed from its sample (guessed_piece_room) and how
//       many of its pieces' streams did not fit it (each packed twice).
//
// Times are the thread's processor time, so that other work on the machine
// weighs little. Every joined stream is checked with zlib's uncompress.
// Not part of the program: built by bench/pieces.sh.
#include <libdeflate.h>
#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#if defined(PIECES_WITH_ISAL)
#include <isa-l/igzip_lib.h>
#endif

#include "pak/codec.h"
#include "pak/deflate_library.h"
#include "pak/pieced_stream.h"
#include "pak/stream_inflater.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

double thread_seconds() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) + double(now.tv_nsec) * 1e-9;
}

Bytes read_file(const char* path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

double mib(std::size_t bytes) { return double(bytes) / (1024.0 * 1024.0); }

// The input packed at `level` in pieces of `piece` bytes, joined.
Bytes pack_in_pieces(const Bytes& data, int level, std::uint32_t piece, double* seconds) {
    PiecePacker* packer = create_piece_packer(level);
    Bytes stream;
    const auto header = zlib_stream_header(level);
    stream.insert(stream.end(), header.begin(), header.end());
    Bytes room(piece_capacity(piece));
    Bytes sample(weighing_sample_bytes);
    take_weighing_sample(data.data(), data.size(), sample.data());
    PiecedAdler adler;
    double spent = 0;
    std::size_t at = 0;
    do {
        const std::uint32_t size = static_cast<std::uint32_t>(std::min<std::size_t>(piece, data.size() - at));
        const bool last = at + size == data.size();
        const double start = thread_seconds();
        const PackedPiece packed = pack_piece(packer, data.data() + at, size, last, sample.data(), room.data(),
                                              static_cast<std::uint32_t>(room.size()));
        spent += thread_seconds() - start;
        if (packed.failure != 0) {
            std::fprintf(stderr, "piece at %zu failed: %d\n", at, packed.failure);
            std::exit(1);
        }
        stream.insert(stream.end(), room.begin(), room.begin() + packed.length);
        adler.add_piece(packed.adler, size);
        at += size;
    } while (at < data.size());
    const auto trailer = adler.trailer();
    stream.insert(stream.end(), trailer.begin(), trailer.end());
    free_piece_packer(packer);
    if (seconds != nullptr) *seconds = spent;
    return stream;
}

void check_with_zlib(const Bytes& stream, const Bytes& data, const char* what) {
    Bytes back(data.size() + 1);
    uLongf length = static_cast<uLongf>(back.size());
    const int result = uncompress(back.data(), &length, stream.data(), static_cast<uLong>(stream.size()));
    if (result != Z_OK || length != data.size() || std::memcmp(back.data(), data.data(), data.size()) != 0) {
        std::fprintf(stderr, "%s: zlib does not read the stream back (%d)\n", what, result);
        std::exit(1);
    }
}

// zlib's way: each piece deflated after the previous 32 KiB as a preset
// dictionary and ended with a sync flush (the last with finish).
Bytes zlib_pieces(const Bytes& data, int level, std::uint32_t piece, double* seconds) {
    Bytes stream;
    const auto header = zlib_stream_header(level);
    stream.insert(stream.end(), header.begin(), header.end());
    Bytes room(piece + piece / 500 + 1024);
    PiecedAdler adler;
    double spent = 0;
    std::size_t at = 0;
    z_stream z{};
    deflateInit2(&z, level, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
    do {
        const std::uint32_t size = static_cast<std::uint32_t>(std::min<std::size_t>(piece, data.size() - at));
        const bool last = at + size == data.size();
        const double start = thread_seconds();
        deflateReset(&z);
        if (at > 0) {
            const std::size_t dictionary = std::min<std::size_t>(at, 32768);
            deflateSetDictionary(&z, data.data() + at - dictionary, static_cast<uInt>(dictionary));
        }
        z.next_in = const_cast<Bytef*>(data.data() + at);
        z.avail_in = size;
        z.next_out = room.data();
        z.avail_out = static_cast<uInt>(room.size());
        deflate(&z, last ? Z_FINISH : Z_SYNC_FLUSH);
        const std::uint32_t piece_adler = static_cast<std::uint32_t>(adler32(1, data.data() + at, size));
        spent += thread_seconds() - start;
        stream.insert(stream.end(), room.begin(), room.begin() + (room.size() - z.avail_out));
        adler.add_piece(piece_adler, size);
        at += size;
    } while (at < data.size());
    deflateEnd(&z);
    const auto trailer = adler.trailer();
    stream.insert(stream.end(), trailer.begin(), trailer.end());
    *seconds = spent;
    return stream;
}

void pack_table(const char* path) {
    const Bytes data = read_file(path);
    std::printf("# %s, %.1f MiB\n", path, mib(data.size()));
    std::printf("%-6s %12s %9s |", "level", "whole", "ms/MiB");
    const std::uint32_t pieces[] = {1u << 20, 2u << 20, 4u << 20, 8u << 20};
    for (const std::uint32_t piece : pieces)
        std::printf(" %7s %6s %6s |", (std::to_string(piece >> 20) + "MiB").c_str(), "cost%", "ms/MiB");
    std::printf("\n");
    Bytes room(packed_capacity(static_cast<std::uint32_t>(data.size())));
    for (int level = 1; level <= 9; ++level) {
        Deflater* deflater = create_deflater(level);
        const double start = thread_seconds();
        const DeflateOutcome whole = deflate_buffer(deflater, data.data(), static_cast<std::uint32_t>(data.size()),
                                                    room.data(), static_cast<std::uint32_t>(room.size()));
        const double whole_seconds = thread_seconds() - start;
        free_deflater(deflater);
        std::printf("-m%-4d %12u %9.2f |", level, whole.length, whole_seconds * 1000 / mib(data.size()));
        for (const std::uint32_t piece : pieces) {
            double seconds = 0;
            const Bytes stream = pack_in_pieces(data, level, piece, &seconds);
            if (piece == stream_piece_bytes) check_with_zlib(stream, data, "pieces");
            std::printf(" %7zu %+6.3f %6.2f |", stream.size(), 100.0 * (double(stream.size()) / whole.length - 1),
                        seconds * 1000 / mib(data.size()));
        }
        std::printf("\n");
        std::fflush(stdout);
    }
    std::printf("%-6s %12s %9s | %12s %6s %9s\n", "zlib", "compress2", "ms/MiB", "dict+sync", "cost%", "ms/MiB");
    for (int level : {1, 6, 9}) {
        uLongf length = compressBound(static_cast<uLong>(data.size()));
        Bytes out(length);
        const double start = thread_seconds();
        compress2(out.data(), &length, data.data(), static_cast<uLong>(data.size()), level);
        const double whole_seconds = thread_seconds() - start;
        double seconds = 0;
        const Bytes stream = zlib_pieces(data, level, stream_piece_bytes, &seconds);
        check_with_zlib(stream, data, "zlib pieces");
        std::printf("-%-5d %12lu %9.2f | %12zu %+6.3f %9.2f\n", level, static_cast<unsigned long>(length),
                    whole_seconds * 1000 / mib(data.size()), stream.size(),
                    100.0 * (double(stream.size()) / double(length) - 1), seconds * 1000 / mib(data.size()));
        std::fflush(stdout);
    }
}

// Inflating in chunks of `chunk` bytes of stream, as a reader would from the
// archive file; the output goes to a buffer of bounded size and is dropped.
constexpr std::size_t stream_chunk = 1u << 20;

double inflate_with_program(const Bytes& stream, std::size_t size) {
    StreamInflater* inflater = create_stream_inflater();
    Bytes out(stream_inflater_output_bytes);
    const double start = thread_seconds();
    inflater_begin(inflater, static_cast<std::uint32_t>(size));
    std::size_t at = 0;
    bool failed = false;
    for (;;) {
        const std::size_t take = std::min(stream_chunk, stream.size() - at);
        InflateStep step =
            inflater_step(inflater, stream.data() + at, static_cast<std::uint32_t>(take), at + take == stream.size(),
                          out.data(), static_cast<std::uint32_t>(out.size()));
        if (step.error) {
            failed = true;
            break;
        }
        at += step.consumed;
        if (step.done) break;
    }
    const double seconds = thread_seconds() - start;
    free_stream_inflater(inflater);
    if (failed) {
        std::fprintf(stderr, "the program's inflater failed\n");
        std::exit(1);
    }
    return seconds;
}

double inflate_with_zlib(const Bytes& stream) {
    z_stream z{};
    inflateInit(&z);
    Bytes out(4u << 20);
    const double start = thread_seconds();
    std::size_t at = 0;
    int result = Z_OK;
    while (result == Z_OK) {
        if (z.avail_in == 0) {
            const std::size_t take = std::min(stream_chunk, stream.size() - at);
            z.next_in = const_cast<Bytef*>(stream.data() + at);
            z.avail_in = static_cast<uInt>(take);
            at += take;
        }
        z.next_out = out.data();
        z.avail_out = static_cast<uInt>(out.size());
        result = inflate(&z, Z_NO_FLUSH);
    }
    const double seconds = thread_seconds() - start;
    inflateEnd(&z);
    if (result != Z_STREAM_END) {
        std::fprintf(stderr, "zlib failed: %d\n", result);
        std::exit(1);
    }
    return seconds;
}

#if defined(PIECES_WITH_ISAL)
double inflate_with_isal(const Bytes& stream) {
    auto* state = new inflate_state;
    isal_inflate_init(state);
    state->crc_flag = ISAL_ZLIB;
    Bytes out(4u << 20);
    const double start = thread_seconds();
    std::size_t at = 0;
    int result = ISAL_DECOMP_OK;
    while (state->block_state != ISAL_BLOCK_FINISH) {
        if (state->avail_in == 0) {
            const std::size_t take = std::min(stream_chunk, stream.size() - at);
            state->next_in = const_cast<std::uint8_t*>(stream.data() + at);
            state->avail_in = static_cast<std::uint32_t>(take);
            at += take;
        }
        state->next_out = out.data();
        state->avail_out = static_cast<std::uint32_t>(out.size());
        result = isal_inflate(state);
        if (result < 0) break;
    }
    const double seconds = thread_seconds() - start;
    delete state;
    if (result < 0) {
        std::fprintf(stderr, "ISA-L failed: %d\n", result);
        std::exit(1);
    }
    return seconds;
}
#endif

void inflate_table(const char* path) {
    const Bytes data = read_file(path);
    const double size_mib = mib(data.size());
    Bytes room(packed_capacity(static_cast<std::uint32_t>(data.size())));
    const DeflateOutcome whole = deflate_buffer(data.data(), static_cast<std::uint32_t>(data.size()), 6, room.data(),
                                                static_cast<std::uint32_t>(room.size()));
    const Bytes whole_stream(room.begin(), room.begin() + whole.length);
    const Bytes pieced = pack_in_pieces(data, 6, stream_piece_bytes, nullptr);
    std::printf("# %s, %.1f MiB; -m6 whole %u bytes, in pieces %zu bytes\n", path, size_mib, whole.length,
                pieced.size());

    libdeflate_decompressor* decompressor = libdeflate_alloc_decompressor();
    Bytes out(data.size());
    double start = thread_seconds();
    const libdeflate_result whole_result = libdeflate_zlib_decompress(
        decompressor, whole_stream.data(), whole_stream.size(), out.data(), out.size(), nullptr);
    const double whole_seconds = thread_seconds() - start;
    if (whole_result != LIBDEFLATE_SUCCESS || out != data) {
        std::fprintf(stderr, "libdeflate failed\n");
        std::exit(1);
    }
    const auto row = [&](const char* what, double seconds) {
        std::printf("%-40s %8.3f s %8.0f MiB/s %6.0f %%\n", what, seconds, size_mib / seconds,
                    100.0 * whole_seconds / seconds);
    };
    row("libdeflate, whole buffer", whole_seconds);
    {
        // As unpacking does today: into memory taken for the entry, which
        // the system maps in page by page as the library writes it.
        std::unique_ptr<std::uint8_t[]> fresh(new std::uint8_t[data.size()]);
        start = thread_seconds();
        libdeflate_zlib_decompress(decompressor, whole_stream.data(), whole_stream.size(), fresh.get(), data.size(),
                                   nullptr);
        row("libdeflate, whole buffer, fresh memory", thread_seconds() - start);
    }
    row("StreamInflater, whole stream", inflate_with_program(whole_stream, data.size()));
    row("StreamInflater, pieced stream", inflate_with_program(pieced, data.size()));
    row("zlib inflate, 4 MiB out", inflate_with_zlib(whole_stream));
#if defined(PIECES_WITH_ISAL)
    row("ISA-L isal_inflate, 4 MiB out", inflate_with_isal(whole_stream));
#endif

    // Pieces deflated as streams of their own: what a reader that knew the
    // pieces' bounds could hand to libdeflate one at a time.
    std::vector<Bytes> own;
    for (std::size_t at = 0; at < data.size(); at += stream_piece_bytes) {
        const std::uint32_t size =
            static_cast<std::uint32_t>(std::min<std::size_t>(stream_piece_bytes, data.size() - at));
        Bytes piece_room(packed_capacity(size));
        const DeflateOutcome packed =
            deflate_buffer(data.data() + at, size, 6, piece_room.data(), static_cast<std::uint32_t>(piece_room.size()));
        own.emplace_back(piece_room.begin(), piece_room.begin() + packed.length);
    }
    Bytes piece_out(stream_piece_bytes);
    start = thread_seconds();
    std::size_t at = 0;
    for (const Bytes& piece : own) {
        const std::size_t size = std::min<std::size_t>(stream_piece_bytes, data.size() - at);
        libdeflate_zlib_decompress(decompressor, piece.data(), piece.size(), piece_out.data(), size, nullptr);
        at += size;
    }
    row("libdeflate, piece by piece", thread_seconds() - start);
    libdeflate_free_decompressor(decompressor);
}

}  // namespace

// Every whole piece of the file (the tail shorter than a piece is left out),
// packed at `level` to join and as a last piece, and inflated whole.
void join_table(const char* path) {
    const Bytes data = read_file(path);
    const std::size_t pieces = data.size() / stream_piece_bytes;
    std::printf("%s: %zu pieces of %u bytes\n", path, pieces, stream_piece_bytes);
    if (pieces == 0) return;
    std::printf("| level | to join s | as last s | walk s | walk share | libdeflate inflate s | ISA-L inflate s |\n");
    std::printf("|--:|--:|--:|--:|--:|--:|--:|\n");
    Bytes room(piece_capacity(stream_piece_bytes));
    Bytes last_room(room.size());
    Bytes sample(weighing_sample_bytes);
    take_weighing_sample(data.data(), data.size(), sample.data());
    Bytes plain(stream_piece_bytes);
    libdeflate_decompressor* decompressor = libdeflate_alloc_decompressor();
    for (const int level : {1, 6, 9}) {
        PiecePacker* packer = create_piece_packer(level);
        double joined = 0, alone = 0, libdeflate_seconds = 0, isal_seconds = -1;
        for (std::size_t i = 0; i < pieces; ++i) {
            const std::uint8_t* piece = data.data() + i * stream_piece_bytes;
            const auto room_bytes = static_cast<std::uint32_t>(room.size());
            // Each way goes first on every other piece, so that neither
            // always finds the piece in the cache.
            const auto pack = [&](bool last_piece, double& seconds) {
                const double start = thread_seconds();
                const PackedPiece packed = pack_piece(packer, piece, stream_piece_bytes, last_piece, sample.data(),
                                                      last_piece ? last_room.data() : room.data(), room_bytes);
                seconds += thread_seconds() - start;
                return packed;
            };
            PackedPiece to_join, last;
            if (i % 2 == 0) {
                to_join = pack(false, joined);
                last = pack(true, alone);
            } else {
                last = pack(true, alone);
                to_join = pack(false, joined);
            }
            double start = 0;
            if (to_join.failure != 0 || last.failure != 0) {
                std::fprintf(stderr, "piece %zu failed\n", i);
                std::exit(1);
            }
            start = thread_seconds();
            const libdeflate_result result = libdeflate_deflate_decompress(decompressor, last_room.data(), last.length,
                                                                           plain.data(), plain.size(), nullptr);
            libdeflate_seconds += thread_seconds() - start;
            if (result != LIBDEFLATE_SUCCESS || std::memcmp(plain.data(), piece, plain.size()) != 0) {
                std::fprintf(stderr, "piece %zu does not inflate back\n", i);
                std::exit(1);
            }
#if defined(PIECES_WITH_ISAL)
            inflate_state state{};
            isal_inflate_init(&state);
            state.next_in = last_room.data();
            state.avail_in = last.length;
            state.next_out = plain.data();
            state.avail_out = static_cast<std::uint32_t>(plain.size());
            start = thread_seconds();
            isal_inflate_stateless(&state);
            isal_seconds = (isal_seconds < 0 ? 0 : isal_seconds) + thread_seconds() - start;
#endif
        }
        free_piece_packer(packer);
        const double walk = joined - alone;
        std::printf("| -m%d | %.3f | %.3f | %.3f | %.1f %% | %.3f | ", level, joined, alone, walk, 100 * walk / joined,
                    libdeflate_seconds);
        if (isal_seconds < 0)
            std::printf("– |\n");
        else
            std::printf("%.3f |\n", isal_seconds);
    }
    libdeflate_free_decompressor(decompressor);
}

void cost_table(int count, char** paths) {
    const int levels[] = {1, 6, 9};
    std::uint64_t whole_total[3] = {}, pieces_total[3] = {};
    std::printf("| file | MiB | -m1 cost %% | -m6 cost %% | -m9 cost %% |\n|---|--:|--:|--:|--:|\n");
    for (int i = 0; i < count; ++i) {
        const Bytes data = read_file(paths[i]);
        if (data.size() <= stream_piece_bytes) continue;
        std::printf("| %s | %.1f |", paths[i], mib(data.size()));
        Bytes room(packed_capacity(static_cast<std::uint32_t>(data.size())));
        for (int l = 0; l < 3; ++l) {
            Deflater* deflater = create_deflater(levels[l]);
            const DeflateOutcome whole = deflate_buffer(deflater, data.data(), static_cast<std::uint32_t>(data.size()),
                                                        room.data(), static_cast<std::uint32_t>(room.size()));
            free_deflater(deflater);
            const Bytes stream = pack_in_pieces(data, levels[l], stream_piece_bytes, nullptr);
            check_with_zlib(stream, data, "pieces");
            whole_total[l] += whole.length;
            pieces_total[l] += stream.size();
            std::printf(" %+.3f |", 100.0 * (double(stream.size()) / whole.length - 1));
        }
        std::printf("\n");
        std::fflush(stdout);
    }
    std::printf("| total, whole / in pieces |  |");
    for (int l = 0; l < 3; ++l)
        std::printf(" %llu / %llu: %+.3f |", static_cast<unsigned long long>(whole_total[l]),
                    static_cast<unsigned long long>(pieces_total[l]),
                    whole_total[l] == 0 ? 0.0 : 100.0 * (double(pieces_total[l]) / double(whole_total[l]) - 1));
    std::printf("\n");
}

// The room guessed for each piece of a file at level 9 against its stream's
// bytes: the pieces whose stream did not fit the guess are packed twice.
void rooms_table(int count, char** paths) {
    constexpr int level = 9;
    PiecePacker* packer = create_piece_packer(level);
    Bytes piece(stream_piece_bytes), room(piece_capacity(stream_piece_bytes)), sample(weighing_sample_bytes);
    std::uint64_t pieces_total = 0, over_total = 0, guessed_total = 0, packed_total = 0, small_total = 0;
    std::printf(
        "| file | MiB | sample share | guess KiB | pieces | largest KiB | over the guess |\n"
        "|---|--:|--:|--:|--:|--:|--:|\n");
    for (int i = 0; i < count; ++i) {
        std::ifstream in(paths[i], std::ios::binary | std::ios::ate);
        const auto size = static_cast<std::uint64_t>(in.tellg());
        if (!in || size <= stream_piece_bytes || size > 0xFFFFFFFFu) continue;
        for (std::uint32_t slice = 0; slice < weighing_sample_slices; ++slice) {
            in.seekg(static_cast<std::streamoff>(weighing_slice_start(size, slice)));
            in.read(reinterpret_cast<char*>(sample.data() + slice * weighing_slice_bytes), weighing_slice_bytes);
        }
        const std::uint32_t guess = guessed_piece_room(packer, sample.data(), stream_piece_bytes);
        const std::uint32_t pieces = stream_piece_count(size);
        std::uint32_t over = 0, largest = 0;
        in.seekg(0);
        for (std::uint32_t p = 0; p < pieces; ++p) {
            const auto bytes = static_cast<std::uint32_t>(
                std::min<std::uint64_t>(stream_piece_bytes, size - std::uint64_t{p} * stream_piece_bytes));
            in.read(reinterpret_cast<char*>(piece.data()), bytes);
            const bool last = p + 1 == pieces;
            const PackedPiece packed = pack_piece(packer, piece.data(), bytes, last, sample.data(), room.data(),
                                                  static_cast<std::uint32_t>(room.size()));
            const std::uint32_t given = last ? guessed_piece_room(packer, sample.data(), bytes) : guess;
            over += packed.length > given ? 1 : 0;
            largest = std::max(largest, packed.length);
            guessed_total += given;
            packed_total += packed.length;
        }
        pieces_total += pieces;
        over_total += over;
        small_total += guess < piece_capacity(stream_piece_bytes) ? pieces : 0;
        const double share =
            double(packed_sample_bytes(piece_packer_deflater(packer), sample.data())) / double(weighing_sample_bytes);
        std::printf("| %s | %.1f | %.3f | %u | %u | %u | %u |\n", paths[i], mib(size), share, guess / 1024, pieces,
                    largest / 1024, over);
        std::fflush(stdout);
    }
    std::printf(
        "\n%llu pieces, %llu given a guessed room, %llu over their guess; packed %.1f MiB in %.1f MiB "
        "of rooms\n",
        static_cast<unsigned long long>(pieces_total), static_cast<unsigned long long>(small_total),
        static_cast<unsigned long long>(over_total), mib(packed_total), mib(guessed_total));
    free_piece_packer(packer);
}

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: pieces pack|inflate|join|cost|rooms FILE...\n");
        return 2;
    }
    const std::string mode = argv[1];
    if (mode == "cost") {
        cost_table(argc - 2, argv + 2);
        return 0;
    }
    if (mode == "rooms") {
        rooms_table(argc - 2, argv + 2);
        return 0;
    }
    for (int i = 2; i < argc; ++i) {
        if (mode == "pack")
            pack_table(argv[i]);
        else if (mode == "join")
            join_table(argv[i]);
        else
            inflate_table(argv[i]);
    }
    return 0;
}
