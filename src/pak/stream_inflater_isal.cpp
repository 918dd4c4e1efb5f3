// The stream inflater on ISA-L's isal_inflate, which inflates at close to
// libdeflate's speed on whole buffers (bench/pieces.cpp), where zlib's
// inflate reaches about a third of it.
#include "pak/stream_inflater.h"

#if defined(ONDRELL_WITH_ISAL)

#include <isa-l/igzip_lib.h>

#include <new>

#include "pak/inflate_error_texts.h"
#include "pak/sized_output.h"

namespace {

// The texts inflate_buffer gives for the same faults.
using namespace inflate_error_text;

}  // namespace

struct StreamInflater {
    inflate_state isal;
    SizedOutput output;
    std::uint64_t consumed = 0;  // bytes of the stream taken so far
};

StreamInflater* create_stream_inflater() {
    auto* inflater = new (std::nothrow) StreamInflater;
    if (inflater != nullptr) inflater_begin(inflater, 0);
    return inflater;
}

void free_stream_inflater(StreamInflater* inflater) { delete inflater; }

bool inflater_begin(StreamInflater* inflater, std::uint32_t size) {
    isal_inflate_init(&inflater->isal);
    inflater->isal.crc_flag = ISAL_ZLIB;  // parse the zlib header, check the Adler-32 value
    inflater->output.begin(size);
    inflater->consumed = 0;
    return true;
}

namespace {

bool finished(const inflate_state& isal) { return isal.block_state == ISAL_BLOCK_FINISH; }

// One call of isal_inflate into at most `room` bytes at `out`, or, once the
// size is reached, into the byte beyond it.
int inflate_some(StreamInflater* inflater, InflateStep& step, std::uint8_t* out, std::uint32_t room) {
    inflate_state& isal = inflater->isal;
    const SizedOutput::Window window = inflater->output.window(out, room);
    isal.next_out = window.out;
    isal.avail_out = window.room;
    const int result = isal_inflate(&isal);
    inflater->output.count(window, window.room - isal.avail_out, step);
    return result;
}

}  // namespace

InflateStep inflater_step(StreamInflater* inflater, const std::uint8_t* input, std::uint32_t length, bool input_ends,
                          std::uint8_t* out, std::uint32_t room) {
    InflateStep step;
    // ISA-L goes on past a header that names a window above 32 KiB, which
    // the format does not allow, or asks for a preset dictionary, which no
    // entry has: such a stream is refused, as the whole-buffer inflate
    // refuses it.
    constexpr std::uint64_t flags_offset = 1;
    constexpr unsigned largest_window_code = 7;  // 2^(7 + 8) bytes
    constexpr std::uint8_t preset_dictionary = 0x20;
    if (inflater->consumed == 0 && length > 0 && (input[0] >> 4) > largest_window_code) {
        step.error = DataError{damaged};
        return step;
    }
    if (inflater->consumed <= flags_offset && inflater->consumed + length > flags_offset &&
        (input[flags_offset - inflater->consumed] & preset_dictionary) != 0) {
        step.error = DataError{needs_dictionary};
        return step;
    }
    inflate_state& isal = inflater->isal;
    isal.next_in = const_cast<std::uint8_t*>(input);
    isal.avail_in = length;
    int result = inflate_some(inflater, step, out, room);
    // Reaching the size, look on at once for the stream's end (or a byte
    // more), so that a stream whose end is in this input is done here.
    if (!step.error && result == ISAL_DECOMP_OK && !finished(isal) && inflater->output.size_reached() &&
        step.produced > 0)
        result = inflate_some(inflater, step, out, room);
    if (isal.avail_in > length) {
        // ISA-L hands back whole bytes of bits it read ahead, and after a
        // fault in the data these may be bytes of an earlier step's input,
        // which are gone. Never so on good data: should it happen, the
        // stream cannot go on.
        step.consumed = 0;
        if (!step.error && result >= 0) step.error = DataError{damaged};
    } else {
        step.consumed = length - isal.avail_in;
    }
    inflater->consumed += step.consumed;
    if (step.error) return step;
    if (result == ISAL_NEED_DICT) {
        step.error = DataError{needs_dictionary};
        return step;
    }
    if (result < 0) {
        step.error = DataError{damaged};
        return step;
    }
    if (finished(isal)) {
        // The Adler-32 value has been checked before the stream is finished.
        if (inflater->output.produced < inflater->output.size)
            step.error = DataError{ends_short};
        else
            step.done = true;
        return step;
    }
    // The stream's bytes are used up, there was room for more data, and the
    // stream has not ended: it was cut short.
    if (input_ends && isal.avail_in == 0 && isal.avail_out > 0) step.error = DataError{damaged};
    return step;
}

#endif
