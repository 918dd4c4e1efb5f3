// Every file-system operation that can fail on the way of an archive update
// goes through exactly one function here, one per kind of operation. A test
// build can replace these to make the Nth call of one kind fail.
#pragma once

#include <cstddef>
#include <cstdio>

namespace platform::posix::io {

std::FILE* open(const char* native_path, const char* mode);
// `failed` tells whether the stream reported an error during the call.
std::size_t read(std::FILE* stream, void* buffer, std::size_t length, bool& failed);
std::size_t write(std::FILE* stream, const void* buffer, std::size_t length, bool& failed);
// Writes the stream's buffer out (fflush); with `to_storage` also waits until
// the data is on stable storage (fsync). 0 on success.
int flush(std::FILE* stream, bool to_storage);
int truncate(std::FILE* stream, long long length);
int close(std::FILE* stream);
int rename(const char* native_from, const char* native_to);
int remove(const char* native_path);
int make_directory(const char* native_path);

}  // namespace platform::posix::io
