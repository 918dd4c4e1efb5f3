// Fuzz target: arbitrary bytes as a deflated block's stream, inflated by the
// stream inflater in chunks of arbitrary lengths and by inflate_buffer
// whole. Both must say the same: a data error, or exactly the same `size`
// bytes; the stream inflater never gives more than `size` bytes, and bytes
// it took are never given back.
//
// Input: the entry's size (4 bytes, little-endian, the low 20 bits used),
// one byte that chooses the lengths of the input chunks and output rooms,
// then the stream.

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include <zlib.h>

#include "harness.h"
#include "pak/deflate_library.h"
#include "pak/stream_inflater.h"

namespace {

StreamInflater* inflater = nullptr;

// True when zlib inflates the stream to exactly `size` bytes.
bool zlib_inflates_to(const std::uint8_t* stream, std::uint32_t length, std::uint32_t size) {
    std::vector<std::uint8_t> out(size + 1);
    uLongf produced = size + 1;
    return uncompress(out.data(), &produced, stream, length) == Z_OK && produced == size;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    inflater = create_stream_inflater();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 5) return 0;
    const std::uint32_t entry_size =
        (static_cast<std::uint32_t>(data[0]) | static_cast<std::uint32_t>(data[1]) << 8 |
         static_cast<std::uint32_t>(data[2]) << 16 | static_cast<std::uint32_t>(data[3]) << 24) &
        0xFFFFF;
    const unsigned choice = data[4];
    const std::uint8_t* stream = data + 5;
    const auto stream_length = static_cast<std::uint32_t>(size - 5);

    std::vector<std::uint8_t> whole(entry_size);
    const std::optional<DataError> whole_error = inflate_buffer(stream, stream_length, whole.data(), entry_size);

    // Chunks of 1 to 64 bytes and rooms of 1 to 4096 bytes, or the whole
    // stream in one and a room of the size.
    const std::uint32_t chunk = choice == 0 ? stream_length : 1 + choice % 64;
    const std::uint32_t room = choice == 0 ? std::max<std::uint32_t>(entry_size, 1) : 1 + (choice * 37u) % 4096;
    std::vector<std::uint8_t> out(room);
    std::vector<std::uint8_t> streamed;
    if (!inflater_begin(inflater, entry_size)) harness::fail("the stream inflater does not start");
    std::uint32_t at = 0;
    std::uint32_t end = 0;  // of the input offered
    bool streamed_error = false;
    for (;;) {
        end = std::max(end, std::min(stream_length, at + chunk));
        const InflateStep step = inflater_step(inflater, stream + at, end - at, end == stream_length, out.data(), room);
        if (step.consumed > end - at || step.produced > room) harness::fail("a step took or gave more than it had");
        streamed.insert(streamed.end(), out.begin(), out.begin() + step.produced);
        if (streamed.size() > entry_size) harness::fail("the stream inflater gave more than the size");
        at += step.consumed;
        if (step.error) {
            streamed_error = true;
            break;
        }
        if (step.done) break;
        // A step that takes and gives nothing gets more input, as a reader
        // would give it; with the whole stream offered it would repeat for
        // ever.
        if (step.consumed == 0 && step.produced == 0) {
            if (end == stream_length) harness::fail("the stream inflater stopped without an end or an error");
            end = std::min(stream_length, end + chunk);
        }
    }
    // libdeflate's whole-buffer inflate takes some invalid codes (such as
    // the distance codes 30 and 31) that zlib and the stream inflater
    // refuse; where zlib refuses the stream too, the stricter answer stands.
    if (streamed_error && !whole_error && !zlib_inflates_to(stream, stream_length, entry_size)) return 0;
    if (streamed_error != whole_error.has_value())
        harness::fail("the stream inflater and inflate_buffer disagree",
                      streamed_error ? "streamed: data error, whole: good"
                                     : std::string("streamed: good, whole: ") + whole_error->reason);
    if (!streamed_error && streamed != whole) harness::fail("the stream inflater gave other data");
    return 0;
}
