/*
 * Builds the File around an open C stream, giving the stream a fully buffered 256 KiB buffer that
 * the File owns, and reports the file's error state from the File's own flag together with the
 * stream's error indicator.
 */
#include "platform/shared/buffered_file.h"

#include <new>

#include "platform/platform.h"

namespace platform {

namespace {

constexpr std::size_t file_buffer_size = 256 * 1024;

}  // namespace

File* shared::wrap_stream(std::FILE* stream, bool writing) {
    auto* file = new (std::nothrow) File;
    if (file == nullptr) return nullptr;
    file->stream = stream;
    file->writing = writing;
    file->buffer.reset(new (std::nothrow) char[file_buffer_size]);
    // Without that buffer, the stream keeps the buffering it already had.
    if (file->buffer != nullptr) std::setvbuf(stream, file->buffer.get(), _IOFBF, file_buffer_size);
    return file;
}

bool file_error(File* file) { return file->failed || std::ferror(file->stream) != 0; }

}  // namespace platform
