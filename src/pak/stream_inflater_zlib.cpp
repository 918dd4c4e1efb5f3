// The stream inflater on zlib's inflate, for a build without ISA-L
// (stream_inflater_isal.cpp): the same outcomes at about a third of its speed.
#include "pak/stream_inflater.h"

#if !defined(ONDRELL_WITH_ISAL)

#include <zlib.h>

#include <new>

#include "pak/inflate_error_texts.h"
#include "pak/sized_output.h"

namespace {

// The texts inflate_buffer gives for the same faults.
using namespace inflate_error_text;

}  // namespace

struct StreamInflater {
    z_stream zlib{};
    bool ready = false;
    SizedOutput output;
};

StreamInflater* create_stream_inflater() {
    auto* inflater = new (std::nothrow) StreamInflater;
    if (inflater == nullptr) return nullptr;
    if (inflateInit(&inflater->zlib) != Z_OK) {
        delete inflater;
        return nullptr;
    }
    inflater->ready = true;
    return inflater;
}

void free_stream_inflater(StreamInflater* inflater) {
    if (inflater == nullptr) return;
    if (inflater->ready) inflateEnd(&inflater->zlib);
    delete inflater;
}

bool inflater_begin(StreamInflater* inflater, std::uint32_t size) {
    inflater->output.begin(size);
    return inflateReset(&inflater->zlib) == Z_OK;
}

namespace {

// One call of zlib's inflate into at most `room` bytes at `out`, or, once the
// size is reached, into the byte beyond it.
int inflate_some(StreamInflater* inflater, InflateStep& step, std::uint8_t* out, std::uint32_t room) {
    z_stream& zlib = inflater->zlib;
    const SizedOutput::Window window = inflater->output.window(out, room);
    zlib.next_out = window.out;
    zlib.avail_out = window.room;
    const int result = inflate(&zlib, Z_NO_FLUSH);
    inflater->output.count(window, window.room - zlib.avail_out, step);
    return result;
}

}  // namespace

InflateStep inflater_step(StreamInflater* inflater, const std::uint8_t* input, std::uint32_t length, bool input_ends,
                          std::uint8_t* out, std::uint32_t room) {
    InflateStep step;
    z_stream& zlib = inflater->zlib;
    zlib.next_in = const_cast<Bytef*>(input);
    zlib.avail_in = length;
    int result = inflate_some(inflater, step, out, room);
    // Reaching the size, look on at once for the stream's end (or a byte
    // more), so that a stream whose end is in this input is done here.
    if (!step.error && result == Z_OK && inflater->output.size_reached() && step.produced > 0)
        result = inflate_some(inflater, step, out, room);
    step.consumed = length - zlib.avail_in;
    if (step.error) return step;
    switch (result) {
        case Z_STREAM_END:
            // zlib has checked the Adler-32 value before it says the end.
            if (inflater->output.produced < inflater->output.size)
                step.error = DataError{ends_short};
            else
                step.done = true;
            return step;
        case Z_OK:
        case Z_BUF_ERROR:
            break;
        case Z_NEED_DICT:
            step.error = DataError{needs_dictionary};
            return step;
        case Z_MEM_ERROR:
            step.error = DataError{no_memory};
            return step;
        default:
            step.error = DataError{damaged};
            return step;
    }
    // The stream's bytes are used up, there was room for more data, and the
    // stream has not ended: it was cut short.
    if (input_ends && zlib.avail_in == 0 && zlib.avail_out > 0) step.error = DataError{damaged};
    return step;
}

#endif
