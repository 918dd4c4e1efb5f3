// The stream inflater on ISA-L's isal_inflate, which inflates at close to
// libdeflate's speed on whole buffers (bench/pieces.cpp), where zlib's
// inflate reaches about a third of it.
#include "pak/stream_inflater.h"

#if defined(ONDRELL_WITH_ISAL)

#include <isa-l/igzip_lib.h>

#include <algorithm>
#include <new>

namespace {

// The texts inflate_buffer gives for the same faults.
constexpr const char* damaged = "the stream is damaged";
constexpr const char* ends_short = "the stream ends before the entry's size";
constexpr const char* runs_long = "the stream holds more than the entry's size";
constexpr const char* needs_dictionary = "the stream needs a preset dictionary";

}  // namespace

struct StreamInflater {
    inflate_state isal;
    std::uint32_t size = 0;
    std::uint32_t produced = 0;
    // Where a byte beyond the size goes, to tell a stream that runs long
    // from one that ends right at the size.
    std::uint8_t beyond = 0;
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
    inflater->size = size;
    inflater->produced = 0;
    return true;
}

namespace {

bool finished(const inflate_state& isal) { return isal.block_state == ISAL_BLOCK_FINISH; }

// One call of isal_inflate into at most `room` bytes at `out`, or, once the
// size is reached, into the byte beyond it.
int inflate_some(StreamInflater* inflater, InflateStep& step, std::uint8_t* out, std::uint32_t room) {
    inflate_state& isal = inflater->isal;
    const std::uint32_t wanted = inflater->size - inflater->produced;
    const bool at_size = wanted == 0;
    isal.next_out = at_size ? &inflater->beyond : out;
    isal.avail_out = at_size ? 1 : std::min(room, wanted);
    const std::uint32_t offered = isal.avail_out;
    const int result = isal_inflate(&isal);
    const std::uint32_t written = offered - isal.avail_out;
    if (at_size && written > 0) {
        step.error = DataError{runs_long};
    } else if (!at_size) {
        step.produced += written;
        inflater->produced += written;
    }
    return result;
}

}  // namespace

InflateStep inflater_step(StreamInflater* inflater, const std::uint8_t* input, std::uint32_t length, bool input_ends,
                          std::uint8_t* out, std::uint32_t room) {
    InflateStep step;
    inflate_state& isal = inflater->isal;
    isal.next_in = const_cast<std::uint8_t*>(input);
    isal.avail_in = length;
    int result = inflate_some(inflater, step, out, room);
    // Reaching the size, look on at once for the stream's end (or a byte
    // more), so that a stream whose end is in this input is done here.
    if (!step.error && result == ISAL_DECOMP_OK && !finished(isal) && inflater->produced == inflater->size &&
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
        if (inflater->produced < inflater->size) step.error = DataError{ends_short};
        else step.done = true;
        return step;
    }
    // The stream's bytes are used up, there was room for more data, and the
    // stream has not ended: it was cut short.
    if (input_ends && isal.avail_in == 0 && isal.avail_out > 0) step.error = DataError{damaged};
    return step;
}

#endif
