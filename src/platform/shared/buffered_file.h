// The buffered file of both systems: a C stream with a buffer of its own and
// an error state that a failed read, write or seek sets.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>

#include "platform/platform.h"

namespace platform {

struct File {
    std::FILE* stream = nullptr;
    bool writing = false;
    // Set by a failed read, write or seek; with the stream's own indicator it
    // makes up the file's error state.
    bool failed = false;
    // Where the system was last asked to start writing the file out, and
    // how many bytes were written since.
    std::int64_t written_behind = 0;
    std::int64_t written_since = 0;
    std::unique_ptr<char[]> buffer;
    // What the open of a file for reading saw of it, where it looked.
    bool opened_stamp_known = false;
    FileStamp opened_stamp;
};

namespace shared {

// Wraps a stream just opened in a File with a buffer of its own (without one
// when that memory is missing). nullptr when there is no memory for the File;
// the stream is then still open.
File* wrap_stream(std::FILE* stream, bool writing);

}  // namespace shared

}  // namespace platform
