// Every file-system operation that can fail on the way of an archive update
// goes through exactly one function here, one per kind of operation. A test
// build can replace these to make the Nth call of one kind fail.
#pragma once

#include <sys/stat.h>

#include <cstddef>
#include <cstdio>

namespace platform::posix::io {

// Mode "rb" opens regular files only: a FIFO or device is refused at once
// (EINVAL) rather than waited on; `opened`, when given, gets the status of
// the file read, as it was at the open.
std::FILE* open(const char* native_path, const char* mode, struct stat* opened = nullptr);
// open(2), counted as an open.
int open_descriptor(const char* native_path, int flags, mode_t mode);
// Waits for an exclusive lock on the open file (flock), counted as a lock.
// Without `wait` it fails at once (EWOULDBLOCK) while another holds it.
int lock(int descriptor, bool wait = true);
// lstat(2) or fstat(2): the checks of what a name or descriptor is.
int status(const char* native_path, struct stat& result);
int status(int descriptor, struct stat& result);
// Gives the file the owner, group (where allowed) and permission bits of
// `model`, or `mode` alone when `model` is nullptr: a permission change.
// The bits are set only when they differ, and a file system that keeps no
// modes (it refuses the change on the process's own file) has none to set.
int copy_permissions(int descriptor, const struct stat* model, mode_t mode);
// Gives the file `to` every extended attribute of `from` that the process
// may set (the access ACL is one of them), and takes from `to` those that
// `from` lacks (an ACL inherited from the directory, say): counted as a
// permission change. An attribute the process may not set or remove, or a
// file system without them, is passed over; -1 on any other failure.
int copy_attributes(int from, int to);
// `failed` tells whether the stream reported an error during the call.
std::size_t read(std::FILE* stream, void* buffer, std::size_t length, bool& failed);
// pread(2) on the stream's descriptor until `length` bytes or the end,
// counted as a read.
std::size_t read_at(std::FILE* stream, long long position, void* buffer, std::size_t length, bool& failed);
std::size_t write(std::FILE* stream, const void* buffer, std::size_t length, bool& failed);
// Writes the stream's buffer out (fflush); with `to_storage` also waits until
// the data is on stable storage (fsync). 0 on success.
int flush(std::FILE* stream, bool to_storage);
int truncate(std::FILE* stream, long long length);
// copy_file_range from `from` at `from_offset` to `to` at `to_offset`, both
// advanced by the count it returns; -1 with errno on failure. `failed_from`
// or `failed_to` is set when the failure is one of that file.
long long copy_range(std::FILE* from, long long& from_offset, std::FILE* to, long long& to_offset, std::size_t length,
                     bool& failed_from, bool& failed_to);
int close(std::FILE* stream);
int rename(const char* native_from, const char* native_to);
int remove(const char* native_path);
int make_directory(const char* native_path);

// The same calls relative to an open directory (or AT_FDCWD), for the
// extraction's output tree; a name there is one component.
int open_at(int directory, const char* native_name, int flags, mode_t mode);
int make_directory_at(int directory, const char* native_name);
int remove_at(int directory, const char* native_name);
// fstatat(2) without following a link, counted as a status check.
int status_at(int directory, const char* native_name, struct stat& result);
// Gives `native_from` the name `native_to` in one step, both in
// `directory`. With `keep_existing` it fails (EEXIST) rather than replace
// what has that name: renameat2 with RENAME_NOREPLACE, or where the file
// system lacks it a hard link made and the old name removed.
int rename_at(int directory, const char* native_from, const char* native_to, bool keep_existing);
// Gives the file open as `descriptor`, made without a name (O_TMPFILE), the
// name `native_name` in `directory`: linkat(2), which fails (EEXIST) rather
// than replace what has that name. Counted as a link.
int link_at(int descriptor, int directory, const char* native_name);

}  // namespace platform::posix::io
