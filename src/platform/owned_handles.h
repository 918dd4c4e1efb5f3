// Owners for the platform's handles: each closes its handle when it goes out
// of scope, also when `fatal` unwinds the stack past it. A handle whose close
// reports an error that matters (a file written) is released and closed by
// hand, with its result checked; the owner only covers the paths that give up.
#pragma once

#include <memory>

#include "platform/platform.h"

namespace platform {

struct FileCloser {
    void operator()(File* file) const { file_close(file); }
};
struct SearchCloser {
    void operator()(Search* search) const { find_close(search); }
};
struct OutputDirectoryCloser {
    void operator()(OutputDirectory* directory) const { close_output_directory(directory); }
};
struct OutputFileDiscarder {
    void operator()(OutputFile* output) const { discard_output_file(output); }
};

using OwnedFile = std::unique_ptr<File, FileCloser>;
using OwnedSearch = std::unique_ptr<Search, SearchCloser>;
using OwnedOutputDirectory = std::unique_ptr<OutputDirectory, OutputDirectoryCloser>;
// Discards the half-written file unless it was released to `finish_output_file`.
using OwnedOutputFile = std::unique_ptr<OutputFile, OutputFileDiscarder>;

}  // namespace platform
