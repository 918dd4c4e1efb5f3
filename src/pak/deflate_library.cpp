#include "pak/deflate_library.h"

#include <libdeflate.h>
#include <zlib.h>

#include <algorithm>
#include <bit>
#include <cstdio>
#include <cstring>
#include <new>

#include "pak/inflate_error_texts.h"
#include "pak/stored_stretches.h"

namespace {

// What a run level writes. libdeflate is the faster library and at most
// levels the smaller stream, but not everywhere:
// - it stores inputs of a few dozen bytes as they are, writes more than
//   zlib on inputs of a few hundred bytes, and on short text up to about
//   4 % more at every level;
// - its fastest level (1) and its greedy and lazy matching (2 to 9) pass
//   over the short matches of sampled sound that zlib's fast matching
//   (zlib's levels 1 to 3) finds, so that there zlib at 3 packs smaller than
//   zlib at 9 and than libdeflate below 10;
// - on noise, sound and arrays of numbers more searching (a higher level)
//   may pack larger than less;
// - its lazy matching (levels 5 to 7) packs text of a few words in random
//   order, and counting numbers, several % larger than zlib at the same
//   level and even than its own greedy matching;
// - where literals' spread drifts slowly (the high bytes of a 16-bit
//   counter), zlib's short blocks follow the drift, and its stream is up to
//   8 % shorter at level 1 and 3.5 % at the others. Neither the sample nor
//   a run shows this, and nothing below catches it.
// So:
// - inputs of up to `largest_short_input` bytes, and text of up to
//   `largest_short_text` bytes, get zlib's stream at the run level;
// - everything else gets libdeflate's at the level's `libdeflate_level`,
//   above the run level so that it packs smaller than zlib with room to
//   spare; levels 8 and 9 its near-optimal parsing, which also beats zlib's
//   fast matching on sound;
// - at the levels that weigh fully, an input of at least
//   `smallest_weighed_input` bytes (and every part of a larger one, on that
//   input's sample) is first weighed on a sample of
//   `sample_bytes` bytes taken from all over it, in the same way at every
//   such level, so that these levels take the same road with it:
//   - a sample that libdeflate's greedy matching (`greedy_level`) leaves at
//     `noise_ratio` of its size or more is noise (levels 8 and 9 weigh their
//     inputs for this alone). Where the greedy matching could not pack the
//     sample at all, every stretch of `entropy_window_bytes` of the input
//     holds its bytes evenly spread (`least_byte_spread`), and the input
//     does not repeat stretches of itself within the window of matches
//     (`repeat_share`, found on a few anchors, not by a search), it is stored
//     as it is without any search; other noise (a header or a table among
//     packed data, random blocks copied with changes, compressed files
//     joined) gets the greedy matching, which stores most of it and packs
//     what repeats;
//   - a sample that packs to between `least_weighed_ratio` and that is
//     neither text nor noise (sound, pictures, tables of numbers): packed
//     alike at every weighing level, with the greedy matching where it packs
//     the sample no larger than the lazy matching (`lazy_level`), otherwise
//     with the lazy matching at `weighed_lazy_level`; and where zlib's fast
//     matching (`fast_zlib_level`) packs the sample to no more than
//     `zlib_tolerance` over the better of the two, and then a run of
//     `confirmation_bytes` from the input's middle to no more than
//     `confirmation_tolerance` over the matching chosen, zlib packs the whole
//     input as well and the shorter stream is kept.
// - level 1 weighs an input of at least `smallest_weighed_input` bytes on
//   the same sample for its fastest matching (`fastest_level`), which it
//   takes where that packs the sample no larger than zlib at level 1 and
//   not below `fastest_margin` under the greedy matching (below it, the
//   greedy matching of level 2 could pack larger than level 1). Where zlib
//   packs the sample smaller than the fastest matching and to no more than
//   `fastest_zlib_tolerance` over the greedy one (integer walks, which zlib's
//   fast matching packs a few % smaller than libdeflate's), the input is
//   guarded as at the levels below: level 1 is not guarded otherwise, as its
//   zlib costs more than libdeflate's fastest matching, while zlib's stream
//   of the sample costs nothing more here.
//   Noise takes the road it takes at the levels above;
// - the guard: at levels 2 to 4 (`LevelRule::guarded`), where zlib at the
//   run level costs little more than libdeflate, an input of at least
//   `smallest_weighed_input` bytes that is not noise is packed by zlib at the
//   run level as well, and the shorter stream kept, where a run of its
//   middle packs no larger with zlib than with the matching chosen. The run,
//   a `guard_run_share`th of the input and at least `smallest_guard_run`
//   bytes, stands for the input only roughly, so this is not a bound. At
//   levels 5 to 7, zlib's lazy matching costs about twice libdeflate's and
//   the run check would ask it for most text; at 8 and 9 the run check asks
//   zlib at 9 for many pictures, where it costs about a tenth more on a
//   broad set of files. So they are not guarded, and a short block copied
//   over and over with a byte changed now and then, which zlib's lazy
//   matching packs 1 to 3 % smaller than libdeflate's, packs larger there.
// - but at level 6 (`LevelRule::guards_repetitive_text`), text of at least
//   `smallest_weighed_input` bytes whose sample the greedy matching packs to
//   `repetitive_text_ratio` of its size or less (two words or so over and
//   over) is packed by zlib at the run level as well, and the shorter stream
//   kept: on such text libdeflate's level 7 falls up to 6 % behind zlib's
//   level 6, which is about as fast there, while its deeper levels cost three
//   times as much (at levels 5 and 7 libdeflate's stream is the shorter).
//   Text of a few more words falls 1 to 2 % behind, but asking zlib for
//   every sample that packs to a fifth would cost a tenth more time on
//   C headers, where zlib is never shorter. On pictures that pack as well,
//   zlib costs more than twice as much and is not shorter: they are left out.
// - at levels 8 and 9 (`LevelRule::stores_noise_stretches`), an input that
//   is not noise but at least a `least_noise_share` of whose chunks are
//   (deflate_stretches) has its noise stored and the rest deflated by zlib
//   with the input's history (pak/stored_stretches.h): libdeflate cuts a
//   block only every ten thousand symbols or so, and codes a few kilobytes
//   of noise among text with the text's codes, at more than eight bits a
//   byte; on inputs half text and half 4 KiB stretches of noise, that packed
//   1.3 % larger than the stretches stored.
// A piece of a large file is weighed on the file's sample, so that it takes
// the file's road; weighed on its own bytes, pieces of programs took the
// weighed road where the whole file did not, and packed 0.1 to 0.3 % larger
// than the file whole (bench/pieces.sh cost). bench/codec-table.sh shows the
// result against zlib, corpus by corpus and level by level.
constexpr std::uint32_t largest_short_input = 512;
constexpr std::uint32_t largest_short_text = 4096;
constexpr std::uint32_t smallest_weighed_input = 64 * 1024;
constexpr std::uint32_t sample_bytes = weighing_sample_bytes;
constexpr int greedy_level = 2;
constexpr int lazy_level = 5;
constexpr int weighed_lazy_level = 6;
constexpr int fastest_level = 1;
constexpr double fastest_margin = 0.01;
constexpr double fastest_zlib_tolerance = 0.02;
constexpr int fast_zlib_level = 3;
constexpr double least_weighed_ratio = 0.45;
constexpr double noise_ratio = 0.99;
constexpr std::uint32_t stored_block_bytes = 65535;
constexpr std::uint32_t entropy_window_bytes = 4096;
constexpr std::uint64_t least_byte_spread = 222;
constexpr std::uint32_t window_bytes = 32 * 1024;
constexpr std::uint32_t anchor_mask = 31;
constexpr int anchor_slot_bits = 12;
constexpr std::uint32_t anchor_slots = 1u << anchor_slot_bits;
// Among packable data, whose own anchors would push those of noise out of
// the table, the table is larger.
constexpr int stretch_anchor_slot_bits = 14;
constexpr std::uint32_t stretch_anchor_slots = 1u << stretch_anchor_slot_bits;
constexpr std::uint32_t least_repeat_bytes = 8;
constexpr std::uint32_t repeat_share = 4096;
constexpr double zlib_tolerance = 0.01;
constexpr std::uint32_t confirmation_bytes = 64 * 1024;
// The scratch through which zlib's stream of a whole input is measured.
constexpr std::uint32_t zlib_scratch_bytes = 64 * 1024;
constexpr double confirmation_tolerance = 0.015;
constexpr std::uint32_t noise_chunk_bytes = entropy_window_bytes;
// The share of an input's chunks that must be noise among packable data.
constexpr struct { std::uint32_t numerator, denominator; } least_noise_share = {1, 3};
constexpr std::uint32_t chunk_repeat_share = 64;
constexpr std::uint64_t noise_chi_square = 512;
constexpr std::uint32_t longest_interleaved_noise = 8;  // chunks
constexpr std::uint32_t longest_noise_at_an_end = 3;
constexpr int stretches_zlib_level = 9;
constexpr double repetitive_text_ratio = 0.125;
constexpr std::uint32_t guard_run_share = 128;
constexpr std::uint32_t smallest_guard_run = 8 * 1024;

// How far a level weighs its inputs: not at all, only to find noise, for
// the fastest matching, or fully.
enum class Weighs { nothing, noise, fastest, fully };

struct LevelRule {
    int libdeflate_level;
    Weighs weighs;
    bool guarded;
    bool stores_noise_stretches = false;
    bool guards_repetitive_text = false;
};

constexpr LevelRule level_rules[] = {
    {0, Weighs::nothing, false},  // level 0 stores; never deflated
    {greedy_level, Weighs::fastest, false},
    {3, Weighs::fully, true},
    {4, Weighs::fully, true},
    {5, Weighs::fully, true},
    {6, Weighs::fully, false},
    {7, Weighs::fully, false, false, true},
    {9, Weighs::fully, false},
    {10, Weighs::noise, false, true},
    {10, Weighs::noise, false, true},
};
constexpr int level_count = sizeof level_rules / sizeof level_rules[0];

const LevelRule* rule_for(int level) { return level >= 1 && level < level_count ? &level_rules[level] : nullptr; }

// The stream header's second byte as zlib writes it at `level`: the level's
// class in the top two bits (0 for 1, 1 for 2 to 5, 2 for 6, 3 for 7 to 9),
// no preset dictionary, and the check bits that make the first two bytes,
// read big-endian, a multiple of 31. Whichever library packed the stream,
// its header names the run level the same way.
std::uint8_t header_flags(std::uint8_t method, int level) {
    const unsigned level_class = level < 2 ? 0 : level < 6 ? 1 : level == 6 ? 2 : 3;
    const unsigned flags = level_class << 6;
    const unsigned remainder = (method * 256u + flags) % 31;
    return static_cast<std::uint8_t>(remainder == 0 ? flags : flags + 31 - remainder);
}

// Text: no control byte but the whitespace ones. Bytes from 0x80 up count
// as text, so that UTF-8 and the code pages' letters do.
bool looks_like_text(const std::uint8_t* data, std::uint32_t size) {
    for (std::uint32_t i = 0; i < size; ++i) {
        const std::uint8_t byte = data[i];
        if (byte == 0x7F || (byte < 0x20 && (byte < 0x09 || byte > 0x0D))) return false;
    }
    return true;
}

}  // namespace

std::uint64_t bytes_fingerprint(const std::uint8_t* bytes, std::size_t length) {
    return std::uint64_t{libdeflate_crc32(0, bytes, length)} << 32 | libdeflate_adler32(1, bytes, length);
}

const char* deflate_library_name() { return "libdeflate"; }

// libdeflate has no call that tells its version: this is the version of the
// header the program was built with, which is the library it links.
const char* deflate_library_version() {
    static const auto text = [] {
        struct Text {
            char bytes[64];
        } result{};
        std::snprintf(result.bytes, sizeof result.bytes, "%s (zlib %s where it packs smaller)",
                      LIBDEFLATE_VERSION_STRING, zlibVersion());
        return result;
    }();
    return text.bytes;
}

namespace {

// Memory that a Deflater keeps from one input to the next, grown as needed.
struct Spare {
    std::uint8_t* bytes = nullptr;
    std::uint32_t room = 0;
};

}  // namespace

struct Deflater {
    int level = 0;
    const LevelRule* rule = nullptr;
    libdeflate_compressor* compressor = nullptr;  // libdeflate at the level's own
    z_stream* zlib = nullptr;                     // zlib at the run level
    // What weighs an input and what packs a weighed one: the sample and its
    // stream, and the matchers. The greedy matching and zlib's fast matching
    // pack whole inputs too; the second stream holds zlib's while both are
    // kept. Each is made for the first input that needs it.
    Spare sample;
    Spare second;
    Spare anchors;  // the table of repeats_itself
    libdeflate_compressor* greedy = nullptr;
    libdeflate_compressor* lazy = nullptr;
    libdeflate_compressor* weighed_lazy = nullptr;
    libdeflate_compressor* fastest = nullptr;
    z_stream* fast_zlib = nullptr;
    // Which chunks of an input are noise, and zlib's raw stream for the
    // stretches between them, at the levels that store such stretches.
    Spare noise_chunks;
    z_stream* stretches = nullptr;
};

namespace {

// Failure codes of deflating; libdeflate itself gives none.
constexpr int no_memory_code = deflate_no_memory;
constexpr int no_room_code = 2;

// Texts for the outcomes of inflating, which the library names only by a number.
using namespace inflate_error_text;

// A valid zlib header whose flag asks for a preset dictionary.
bool asks_for_dictionary(const std::uint8_t* stream, std::uint32_t stream_length) {
    return stream_length >= 2 && (stream[1] & 0x20) != 0 && ((stream[0] << 8) | stream[1]) % 31 == 0;
}

// Makes `compressor` at `level` unless it is made already; false when memory
// ran out.
bool compressor_made(libdeflate_compressor*& compressor, int level) {
    if (compressor == nullptr) compressor = libdeflate_alloc_compressor(level);
    return compressor != nullptr;
}

// Grows `spare` to at least `room` bytes (its bytes are not kept); false
// when memory ran out.
bool spare_holds(Spare& spare, std::uint32_t room) {
    if (spare.room >= room) return true;
    delete[] spare.bytes;
    spare.room = 0;
    spare.bytes = new (std::nothrow) std::uint8_t[room];
    if (spare.bytes == nullptr) return false;
    spare.room = room;
    return true;
}

}  // namespace

Deflater* create_deflater(int level) {
    const LevelRule* rule = rule_for(level);
    if (rule == nullptr) return nullptr;
    auto* deflater = new (std::nothrow) Deflater{};
    if (deflater == nullptr) return nullptr;
    deflater->level = level;
    deflater->rule = rule;
    if (!compressor_made(deflater->compressor, rule->libdeflate_level)) {
        delete deflater;
        return nullptr;
    }
    return deflater;
}

std::uint64_t deflater_bytes(int level) {
    const LevelRule* rule = rule_for(level);
    if (rule == nullptr) return 0;
    // libdeflate's compressors as it allocates them (measured): 0.2 MB at
    // level 1, 0.67 MB at 2 to 9, and 9 MB at 10 to 12, the near-optimal
    // parser's match cache. zlib's state for short inputs: its
    // 32 KiB window twice, its hash tables and its pending buffer.
    constexpr std::uint64_t zlib_state = 320 * 1024;
    const std::uint64_t compressor = rule->libdeflate_level <= 1   ? 200 * 1024
                                     : rule->libdeflate_level <= 9 ? 660 * 1024
                                                                   : 8800 * 1024;
    // The levels that store stretches of noise keep their table of anchors.
    const std::uint64_t anchors = rule->stores_noise_stretches ? stretch_anchor_slots * sizeof(std::uint32_t) : 0;
    return compressor + zlib_state + anchors;
}

void free_deflater(Deflater* deflater) {
    if (deflater == nullptr) return;
    for (libdeflate_compressor* compressor :
         {deflater->compressor, deflater->greedy, deflater->lazy, deflater->weighed_lazy, deflater->fastest})
        libdeflate_free_compressor(compressor);
    for (z_stream* stream : {deflater->zlib, deflater->fast_zlib}) {
        if (stream != nullptr) deflateEnd(stream);
        delete stream;
    }
    delete[] deflater->sample.bytes;
    delete[] deflater->second.bytes;
    delete[] deflater->anchors.bytes;
    delete[] deflater->noise_chunks.bytes;
    free_stretches_stream(deflater->stretches);
    delete deflater;
}

namespace {

// zlib's stream state at `level` in `slot`, made for the first input and
// reset for each next one; zlib's failure code, or 0.
int zlib_ready(z_stream*& slot, int level) {
    if (slot != nullptr) return deflateReset(slot) == Z_OK ? 0 : Z_STREAM_ERROR;
    auto* stream = new (std::nothrow) z_stream{};
    if (stream == nullptr) return no_memory_code;
    const int result = deflateInit(stream, level);
    if (result != Z_OK) {
        delete stream;
        return result == Z_MEM_ERROR ? no_memory_code : result;
    }
    slot = stream;
    return 0;
}

// zlib's one-shot stream at `level`, from a stream state kept in `slot`
// between calls: the same bytes as compress2, without its set-up each time.
DeflateOutcome deflate_with_zlib(z_stream*& slot, int level, const std::uint8_t* data, std::uint32_t size,
                                 std::uint8_t* out, std::uint32_t room) {
    if (const int failure = zlib_ready(slot, level); failure != 0) return {0, failure};
    slot->next_in = const_cast<Bytef*>(data);
    slot->avail_in = size;
    slot->next_out = out;
    slot->avail_out = room;
    const int result = deflate(slot, Z_FINISH);
    if (result == Z_STREAM_END) return {static_cast<std::uint32_t>(slot->total_out), 0};
    return {0, result == Z_OK || result == Z_BUF_ERROR ? no_room_code : result};
}

// Whether zlib's stream at `level` is at most `limit` bytes long: it is
// made in steps through `scratch` (`scratch_room` bytes) and dropped, and
// the making stops once it passes `limit`. zlib's stream does not hang on
// how its output is handed out, so a stream found short enough is made again
// where it is wanted, byte for byte the same.
bool zlib_fits(z_stream*& slot, int level, const std::uint8_t* data, std::uint32_t size, std::uint32_t limit,
               std::uint8_t* scratch, std::uint32_t scratch_room, int& failure) {
    failure = zlib_ready(slot, level);
    if (failure != 0) return false;
    slot->next_in = const_cast<Bytef*>(data);
    slot->avail_in = size;
    for (;;) {
        slot->next_out = scratch;
        slot->avail_out = scratch_room;
        const int result = deflate(slot, Z_FINISH);
        if (slot->total_out > limit) return false;
        if (result == Z_STREAM_END) return true;
        if (result != Z_OK) {
            failure = result == Z_BUF_ERROR ? 0 : result;
            return false;
        }
    }
}

DeflateOutcome deflate_with_libdeflate(libdeflate_compressor* compressor, const std::uint8_t* data, std::uint32_t size,
                                       std::uint8_t* out, std::uint32_t room) {
    const std::size_t length = libdeflate_zlib_compress(compressor, data, size, out, room);
    if (length == 0) return {0, no_room_code};
    return {static_cast<std::uint32_t>(length), 0};
}

// What weighing an input found.
struct Weighing {
    bool out_of_memory = false;
    libdeflate_compressor* compressor = nullptr;  // nullptr: the level's own
    bool noise = false;
    bool store = false;            // noise that nothing packs: stored blocks
    bool zlib_may_win = false;     // ask zlib's fast matching as well
    bool zlib_may_match = false;   // guard the input at level 1
    bool repetitive_text = false;  // text whose sample packs to an eighth or less
};

// The room for a stream of the sample, as the program gives any input.
constexpr std::uint32_t sample_stream_room = sample_bytes + sample_bytes / 500 + 1024;

std::uint32_t packed_sample(libdeflate_compressor* compressor, const std::uint8_t* sample, std::uint8_t* out) {
    return static_cast<std::uint32_t>(
        libdeflate_zlib_compress(compressor, sample, sample_bytes, out, sample_stream_room));
}

// Whether every stretch of `entropy_window_bytes` of the input (the last one
// ending with the input) has bytes so evenly spread that neither library
// would code them shorter: two bytes drawn from the stretch are alike at
// most once in `least_byte_spread` draws (once in 256 for random bytes,
// far more often for text), so that a header or a table among packed data
// shows. Counting in integers keeps the answer the same on every platform,
// and a count of bytes costs far less than a search for matches.
bool window_looks_random(const std::uint8_t* window, std::uint32_t length) {
    std::uint32_t counts[256] = {};
    for (std::uint32_t i = 0; i < length; ++i) ++counts[window[i]];
    std::uint64_t alike = 0;
    for (const std::uint64_t count : counts) alike += count * count;
    return alike * least_byte_spread <= std::uint64_t{length} * length;
}

bool bytes_look_random(const std::uint8_t* data, std::uint32_t size) {
    const std::uint32_t length = std::min(entropy_window_bytes, size);
    for (std::uint32_t next = 0; next < size; next += length) {
        if (!window_looks_random(data + std::min(next, size - length), length)) return false;
    }
    return true;
}

// Whether the input repeats stretches of itself within the window of
// matches, together at least a `repeat_share`th of it: random bytes that
// repeat (a block of noise copied with changes, compressed files joined
// with their shared headers) look like noise on the sample's short slices,
// but both libraries pack them. Only the places of bytes whose low five
// bits are zero (one in 32 of evenly spread bytes) are looked up, by the
// `least_repeat_bytes` they begin, in a table of the last such place of
// each (`slots`, `anchor_slots` entries); one found within the window that
// begins the same bytes is a repeat, followed to its end. The input has
// evenly spread bytes, so its anchors are spread evenly too, and a repeat a
// few dozen bytes long holds one. The anchors are found eight bytes at a
// time.
// The bytes repeated from anchors in data[from, to), found and entered in
// `slots` as repeats_itself does, counted until they reach `enough`. The
// table may hold the anchors of earlier ranges of the same input.
std::uint64_t repeated_bytes(const std::uint8_t* data, std::uint32_t size, std::uint32_t from, std::uint32_t to,
                             std::uint32_t* slots, int slot_bits, std::uint64_t enough) {
    std::uint64_t repeated = 0;
    std::uint32_t skip_to = from;  // the end of the last repeat found
    constexpr std::uint64_t ones = 0x0101010101010101u, tops = 0x8080808080808080u;
    constexpr std::uint64_t low_bits = ones * anchor_mask;
    for (std::uint32_t word = from;
         word < to && size >= 2 * sizeof(std::uint64_t) && word <= size - 2 * sizeof(std::uint64_t);
         word += sizeof(std::uint64_t)) {
        std::uint64_t bytes = 0;
        std::memcpy(&bytes, data + word, sizeof bytes);
        const std::uint64_t masked = bytes & low_bits;
        // A top bit for every byte of `masked` that is zero, and perhaps for
        // some after the first one: each is checked.
        std::uint64_t candidates = (masked - ones) & ~masked & tops;
        while (candidates != 0) {
            const std::uint32_t at = word + static_cast<std::uint32_t>(std::countr_zero(candidates) / 8);
            candidates &= candidates - 1;
            if ((data[at] & anchor_mask) != 0 || at < skip_to) continue;
            std::uint64_t key = 0;
            std::memcpy(&key, data + at, sizeof key);
            const auto slot = static_cast<std::uint32_t>((key * 0x9E3779B97F4A7C15u) >> (64 - slot_bits));
            const std::uint32_t earlier = slots[slot];
            slots[slot] = at + 1;
            if (earlier == 0 || at + 1 - earlier > window_bytes ||
                std::memcmp(data + earlier - 1, data + at, least_repeat_bytes) != 0)
                continue;
            std::uint32_t length = least_repeat_bytes;
            while (at + length < size && data[earlier - 1 + length] == data[at + length]) ++length;
            repeated += length;
            if (repeated >= enough) return repeated;
            skip_to = at + length;
        }
    }
    return repeated;
}

bool repeats_itself(const std::uint8_t* data, std::uint32_t size, std::uint32_t* slots) {
    std::fill(slots, slots + anchor_slots, 0u);  // 0: no place; places are kept plus one
    const std::uint64_t wanted = std::max<std::uint64_t>(least_repeat_bytes, size / repeat_share);
    return repeated_bytes(data, size, 0, size, slots, anchor_slot_bits, wanted) >= wanted;
}

// The input as stored blocks of up to `stored_block_bytes` in a zlib stream.
DeflateOutcome stored_stream(const std::uint8_t* data, std::uint32_t size, std::uint8_t* out, std::uint32_t room) {
    const std::uint64_t blocks = size == 0 ? 1 : (std::uint64_t{size} + stored_block_bytes - 1) / stored_block_bytes;
    if (2 + blocks * 5 + size + 4 > room) return {0, no_room_code};
    std::uint32_t at = 0;
    out[at++] = 0x78;
    out[at++] = 0x01;  // the header's level byte is set for the run level later
    std::uint32_t start = 0;
    do {
        const std::uint32_t length = std::min(stored_block_bytes, size - start);
        out[at++] = start + length == size ? 1 : 0;  // last block or not; type 0, stored
        const std::uint8_t lengths[4] = {static_cast<std::uint8_t>(length), static_cast<std::uint8_t>(length >> 8),
                                         static_cast<std::uint8_t>(~length), static_cast<std::uint8_t>(~length >> 8)};
        std::memcpy(out + at, lengths, 4);
        at += 4;
        if (length != 0) std::memcpy(out + at, data + start, length);
        at += length;
        start += length;
    } while (start < size);
    const std::uint32_t adler = libdeflate_adler32(1, data, size);
    for (int shift = 24; shift >= 0; shift -= 8) out[at++] = static_cast<std::uint8_t>(adler >> shift);
    return {at, 0};
}

// Weighs an input on its sample, or a part of a larger input on
// `whole_sample`, that input's. Nothing here hangs on the run level.
Weighing weigh(Deflater* deflater, const std::uint8_t* data, std::uint32_t size, const std::uint8_t* whole_sample) {
    Weighing weighing;
    if (deflater->rule->weighs == Weighs::nothing || (whole_sample == nullptr && size < smallest_weighed_input))
        return weighing;
    if (!spare_holds(deflater->sample, sample_bytes + sample_stream_room) ||
        !compressor_made(deflater->greedy, greedy_level)) {
        weighing.out_of_memory = true;
        return weighing;
    }
    std::uint8_t* const sample = deflater->sample.bytes;
    if (whole_sample != nullptr)
        std::memcpy(sample, whole_sample, sample_bytes);
    else
        take_weighing_sample(data, size, sample);
    std::uint8_t* const stream = sample + sample_bytes;
    const std::uint32_t greedy = packed_sample(deflater->greedy, sample, stream);
    if (greedy == 0) return weighing;
    const double ratio = double(greedy) / double(sample_bytes);
    if (ratio >= noise_ratio) {
        weighing.noise = true;
        if (greedy >= sample_bytes && bytes_look_random(data, size)) {
            if (!spare_holds(deflater->anchors, anchor_slots * sizeof(std::uint32_t))) {
                weighing.out_of_memory = true;
                return weighing;
            }
            // The spare's bytes are new[]'s, suitably aligned for any type.
            weighing.store = !repeats_itself(data, size, reinterpret_cast<std::uint32_t*>(deflater->anchors.bytes));
        }
        if (weighing.store) return weighing;
        weighing.compressor = deflater->greedy;
        return weighing;
    }
    if (deflater->rule->weighs == Weighs::fastest) {
        if (!compressor_made(deflater->fastest, fastest_level)) {
            weighing.out_of_memory = true;
            return weighing;
        }
        const std::uint32_t fastest = packed_sample(deflater->fastest, sample, stream);
        if (fastest == 0 || double(fastest) < double(greedy) * (1 - fastest_margin)) return weighing;
        // zlib at the run level, which is 1 here.
        const DeflateOutcome zlib =
            deflate_with_zlib(deflater->zlib, deflater->level, sample, sample_bytes, stream, sample_stream_room);
        if (zlib.failure == no_memory_code) weighing.out_of_memory = true;
        if (zlib.failure != 0) return weighing;
        if (fastest <= zlib.length)
            weighing.compressor = deflater->fastest;
        else
            weighing.zlib_may_match = double(zlib.length) <= double(greedy) * (1 + fastest_zlib_tolerance);
        return weighing;
    }
    weighing.repetitive_text = ratio <= repetitive_text_ratio && looks_like_text(sample, sample_bytes);
    if (ratio < least_weighed_ratio || deflater->rule->weighs == Weighs::noise) return weighing;
    if (!compressor_made(deflater->lazy, lazy_level)) {
        weighing.out_of_memory = true;
        return weighing;
    }
    const std::uint32_t lazy = packed_sample(deflater->lazy, sample, stream);
    if (lazy != 0 && greedy <= lazy) {
        weighing.compressor = deflater->greedy;
    } else if (deflater->rule->libdeflate_level != weighed_lazy_level) {
        if (!compressor_made(deflater->weighed_lazy, weighed_lazy_level)) {
            weighing.out_of_memory = true;
            return weighing;
        }
        weighing.compressor = deflater->weighed_lazy;
    }
    const DeflateOutcome fast =
        deflate_with_zlib(deflater->fast_zlib, fast_zlib_level, sample, sample_bytes, stream, sample_stream_room);
    if (fast.failure == no_memory_code) weighing.out_of_memory = true;
    const std::uint32_t better = lazy != 0 ? std::min(greedy, lazy) : greedy;
    if (fast.failure != 0 || double(fast.length) > double(better) * (1 + zlib_tolerance)) return weighing;
    // The sample's short slices leave out most of the matches that either
    // library finds in the whole input: a closer look at one run of the
    // input's middle, packed by zlib's fast matching and by the matching
    // chosen above, confirms the second opinion.
    const std::uint32_t run = std::min(size / 2, confirmation_bytes);
    const std::uint8_t* const middle = data + (size - run) / 2;
    const std::uint32_t run_room = run + run / 500 + 1024;
    if (!spare_holds(deflater->second, run_room)) {
        weighing.out_of_memory = true;
        return weighing;
    }
    libdeflate_compressor* chosen = weighing.compressor != nullptr ? weighing.compressor : deflater->compressor;
    const DeflateOutcome ours = deflate_with_libdeflate(chosen, middle, run, deflater->second.bytes, run_room);
    const DeflateOutcome theirs =
        deflate_with_zlib(deflater->fast_zlib, fast_zlib_level, middle, run, deflater->second.bytes, run_room);
    if (theirs.failure == no_memory_code) weighing.out_of_memory = true;
    weighing.zlib_may_win = ours.failure == 0 && theirs.failure == 0 &&
                            double(theirs.length) <= double(ours.length) * (1 + confirmation_tolerance);
    return weighing;
}

// The guard: whether zlib at the run level may pack the input no larger
// than `chosen` does, judged on one run of the input's middle, a
// `guard_run_share`th of it and at least `smallest_guard_run` bytes. A tie
// on the run counts as yes.
struct Guard {
    bool out_of_memory = false;
    bool zlib_may_match = false;
};

Guard guard(Deflater* deflater, libdeflate_compressor* chosen, const std::uint8_t* data, std::uint32_t size) {
    Guard result;
    const std::uint32_t run = std::min(size, std::max(smallest_guard_run, size / guard_run_share));
    const std::uint32_t run_room = run + run / 500 + 1024;
    if (!spare_holds(deflater->second, run_room)) {
        result.out_of_memory = true;
        return result;
    }
    const std::uint8_t* const middle = data + (size - run) / 2;
    const DeflateOutcome ours = deflate_with_libdeflate(chosen, middle, run, deflater->second.bytes, run_room);
    const DeflateOutcome theirs =
        deflate_with_zlib(deflater->zlib, deflater->level, middle, run, deflater->second.bytes, run_room);
    result.out_of_memory = theirs.failure == no_memory_code;
    result.zlib_may_match = ours.failure != 0 || theirs.failure != 0 || theirs.length <= ours.length;
    return result;
}

// zlib's stream at `level` in place of `best` (already in `out`, which has
// `room` bytes) where it is shorter. Its length is found first without
// holding it, so that no second stream of the input's size is kept beside
// `best`; only a shorter one is made, in `out`.
DeflateOutcome shorter_with_zlib(Deflater* deflater, z_stream*& slot, int level, const std::uint8_t* data,
                                 std::uint32_t size, std::uint8_t* out, std::uint32_t room, DeflateOutcome best) {
    if (best.length <= 1) return best;
    if (!spare_holds(deflater->second, zlib_scratch_bytes)) return {0, no_memory_code};
    int failure = 0;
    if (!zlib_fits(slot, level, data, size, best.length - 1, deflater->second.bytes, zlib_scratch_bytes, failure))
        return failure == 0 ? best : DeflateOutcome{0, failure};
    return deflate_with_zlib(slot, level, data, size, out, room);
}

// At the levels that store stretches of noise: the input's stream with its
// chunks of noise stored (deflate_with_stored_stretches), where at least a
// `least_noise_share` of its chunks of `noise_chunk_bytes` are noise in
// stretches shorter than `longest_interleaved_noise` chunks between
// packable ones or `longest_noise_at_an_end` at an end of the input; not
// taken otherwise. A chunk is noise where its bytes are evenly spread
// (window_looks_random) and it does not repeat, in a `chunk_repeat_share`th
// of its bytes, what lies before it within the window of matches.
struct Stretched {
    bool taken = false;
    DeflateOutcome outcome;
};

Stretched deflate_stretches(Deflater* deflater, const std::uint8_t* data, std::uint32_t size, std::uint8_t* out,
                            std::uint32_t room) {
    Stretched result;
    if (size < 2 * noise_chunk_bytes) return result;
    // A shorter last chunk is judged on the last whole chunk's length of
    // the input.
    const std::uint32_t chunks = (size - 1) / noise_chunk_bytes + 1;
    if (!spare_holds(deflater->noise_chunks, chunks) ||
        !spare_holds(deflater->anchors, stretch_anchor_slots * sizeof(std::uint32_t))) {
        result.taken = true;
        result.outcome = {0, no_memory_code};
        return result;
    }
    std::uint8_t* const noise = deflater->noise_chunks.bytes;
    std::uint32_t noise_count = 0;
    for (std::uint32_t chunk = 0; chunk < chunks; ++chunk) {
        const std::uint32_t window = std::min(chunk * noise_chunk_bytes, size - noise_chunk_bytes);
        noise[chunk] = window_looks_random(data + window, noise_chunk_bytes) ? 1 : 0;
        noise_count += noise[chunk];
    }
    const auto too_few = [chunks](std::uint32_t count) {
        return std::uint64_t{count} * least_noise_share.denominator <
               std::uint64_t{chunks} * least_noise_share.numerator;
    };
    if (too_few(noise_count)) return result;
    // The spare's bytes are new[]'s, suitably aligned for any type.
    auto* const slots = reinterpret_cast<std::uint32_t*>(deflater->anchors.bytes);
    std::fill(slots, slots + stretch_anchor_slots, 0u);
    constexpr std::uint64_t enough = noise_chunk_bytes / chunk_repeat_share;
    std::uint64_t counts[256] = {};
    std::uint64_t noise_bytes = 0;
    for (std::uint32_t chunk = 0; chunk < chunks; ++chunk) {
        const std::uint32_t start = chunk * noise_chunk_bytes;
        const std::uint32_t end = std::min(size - start, noise_chunk_bytes) + start;
        // Every chunk is scanned whole, so that the chunks of noise after it
        // find what they repeat of it, wherever that lies.
        const std::uint64_t repeated =
            repeated_bytes(data, size, start, end, slots, stretch_anchor_slot_bits, UINT64_MAX);
        if (noise[chunk] == 0) continue;
        if (repeated >= enough) {
            noise[chunk] = 0;
            --noise_count;
            continue;
        }
        for (std::uint32_t at = start; at < end; ++at) ++counts[data[at]];
        noise_bytes += end - start;
    }
    // Only noise among packable data counts: libdeflate stores a long
    // stretch of noise by itself, and one at an end of the input sooner,
    // as its block ends there.
    std::uint32_t interleaved = 0;
    for (std::uint32_t chunk = 0; chunk < chunks;) {
        std::uint32_t next = chunk + 1;
        while (next < chunks && noise[next] == noise[chunk]) ++next;
        const bool inside = chunk > 0 && next < chunks;
        if (noise[chunk] != 0 && next - chunk < (inside ? longest_interleaved_noise : longest_noise_at_an_end))
            interleaved += next - chunk;
        chunk = next;
    }
    if (too_few(interleaved)) return result;
    // Together the chunks' bytes must be spread as evenly as random bytes'
    // (a chi-square of at most `noise_chi_square`, twice what random bytes
    // give): chunks of packed pictures each look evenly spread, but their
    // bytes lean together, and a deflater's larger blocks pack them by a few %.
    std::uint64_t alike = 0;
    for (const std::uint64_t count : counts) alike += count * count;
    if (alike * 256 > noise_bytes * (noise_bytes + noise_chi_square)) return result;
    result.taken = true;
    result.outcome = deflate_with_stored_stretches(deflater->stretches, stretches_zlib_level, data, size,
                                                   {noise, noise_chunk_bytes}, out, room);
    return result;
}

DeflateOutcome deflate_by_rule(Deflater* deflater, const std::uint8_t* data, std::uint32_t size,
                               const std::uint8_t* whole_sample, std::uint8_t* out, std::uint32_t room) {
    if (size <= largest_short_input || (size <= largest_short_text && looks_like_text(data, size))) {
        // The levels that store stretches of noise keep one zlib state, raw,
        // for both.
        if (deflater->rule->stores_noise_stretches)
            return deflate_whole_with_stretches_state(deflater->stretches, deflater->level, data, size, out, room);
        return deflate_with_zlib(deflater->zlib, deflater->level, data, size, out, room);
    }
    const Weighing weighing = weigh(deflater, data, size, whole_sample);
    if (weighing.out_of_memory) return {0, no_memory_code};
    if (weighing.store) return stored_stream(data, size, out, room);
    if (!weighing.noise && deflater->rule->stores_noise_stretches) {
        const Stretched stretched = deflate_stretches(deflater, data, size, out, room);
        if (stretched.taken) return stretched.outcome;
    }
    libdeflate_compressor* compressor = weighing.compressor != nullptr ? weighing.compressor : deflater->compressor;
    Guard checked;
    if (!weighing.noise && size >= smallest_weighed_input && (deflater->rule->guarded || weighing.zlib_may_match)) {
        checked = guard(deflater, compressor, data, size);
        if (checked.out_of_memory) return {0, no_memory_code};
    }
    DeflateOutcome best = deflate_with_libdeflate(compressor, data, size, out, room);
    if (best.failure == 0 && weighing.zlib_may_win)
        best = shorter_with_zlib(deflater, deflater->fast_zlib, fast_zlib_level, data, size, out, room, best);
    if (best.failure == 0 &&
        (checked.zlib_may_match || (weighing.repetitive_text && deflater->rule->guards_repetitive_text)))
        best = shorter_with_zlib(deflater, deflater->zlib, deflater->level, data, size, out, room, best);
    return best;
}

}  // namespace

DeflateOutcome deflate_part(Deflater* deflater, const std::uint8_t* data, std::uint32_t size,
                            const std::uint8_t* whole_sample, std::uint8_t* out, std::uint32_t room) {
    const DeflateOutcome outcome = deflate_by_rule(deflater, data, size, whole_sample, out, room);
    // Every stream begins with its two header bytes.
    if (outcome.failure == 0 && outcome.length >= 2) out[1] = header_flags(out[0], deflater->level);
    return outcome;
}

DeflateOutcome deflate_buffer(Deflater* deflater, const std::uint8_t* data, std::uint32_t size, std::uint8_t* out,
                              std::uint32_t room) {
    return deflate_part(deflater, data, size, nullptr, out, room);
}

std::uint64_t weighing_slice_start(std::uint64_t size, std::uint32_t slice) {
    const std::uint64_t middle = size * (2 * slice + 1) / (2 * weighing_sample_slices);
    const std::uint64_t start = middle > weighing_slice_bytes / 2 ? middle - weighing_slice_bytes / 2 : 0;
    return std::min<std::uint64_t>(start, size - weighing_slice_bytes);
}

void take_weighing_sample(const std::uint8_t* data, std::uint64_t size, std::uint8_t* sample) {
    for (std::uint32_t i = 0; i < weighing_sample_slices; ++i)
        std::memcpy(sample + i * weighing_slice_bytes, data + weighing_slice_start(size, i), weighing_slice_bytes);
}

DeflateOutcome deflate_buffer(const std::uint8_t* data, std::uint32_t size, int level, std::uint8_t* out,
                              std::uint32_t room) {
    Deflater* deflater = create_deflater(level);
    if (deflater == nullptr) return {0, no_memory_code};
    const DeflateOutcome outcome = deflate_buffer(deflater, data, size, out, room);
    free_deflater(deflater);
    return outcome;
}

bool inflater_had_no_memory(const DataError& error) { return error.reason == no_memory; }

std::optional<DataError> inflate_buffer(const std::uint8_t* stream, std::uint32_t stream_length, std::uint8_t* out,
                                        std::uint32_t size) {
    libdeflate_decompressor* decompressor = libdeflate_alloc_decompressor();
    if (decompressor == nullptr) return DataError{no_memory};
    // Without a place for the length produced, the library demands exactly
    // `size` bytes: fewer and more are both failures.
    const libdeflate_result result =
        libdeflate_zlib_decompress(decompressor, stream, stream_length, out, size, nullptr);
    libdeflate_free_decompressor(decompressor);
    switch (result) {
        case LIBDEFLATE_SUCCESS:
            return std::nullopt;
        case LIBDEFLATE_SHORT_OUTPUT:
            return DataError{ends_short};
        case LIBDEFLATE_INSUFFICIENT_SPACE:
            return DataError{runs_long};
        default:
            return DataError{asks_for_dictionary(stream, stream_length) ? needs_dictionary : damaged};
    }
}

std::uint32_t packed_sample_bytes(Deflater* deflater, const std::uint8_t* sample) {
    if (!spare_holds(deflater->sample, sample_stream_room) || !compressor_made(deflater->greedy, greedy_level))
        return 0;
    return packed_sample(deflater->greedy, sample, deflater->sample.bytes);
}
