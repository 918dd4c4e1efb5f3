// The services the archive manager takes from the operating system.
//
// Every text handed to or returned by these functions is in the program's
// internal form: NUL-terminated bytes in the ANSI code page (Windows-1252),
// with the backslash as path separator. Each implementation maps that form to
// what its system wants (the POSIX one to UTF-8 names with "/").
#pragma once

#include <cstddef>
#include <cstdint>

namespace platform {

// ---- Code pages -----------------------------------------------------------

// ANSI -> OEM and OEM -> ANSI, in place, one byte for one byte; the length
// never changes. Characters without an exact counterpart take the best-fit
// result of the Win32 functions (closest letter, otherwise '?').
void ansi_to_oem(char* text);
void oem_to_ansi(char* text);
void ansi_to_oem(char* text, std::size_t length);
void oem_to_ansi(char* text, std::size_t length);

// True when every character of the text has an exact counterpart in the
// other code page, so that the conversion above gives no best-fit or default
// character and converting back gives the text again.
bool exact_in_oem(const char* ansi_text, std::size_t length);
bool exact_in_ansi(const char* oem_text, std::size_t length);

// Turns every separator the user may type for this system into the internal
// backslash (POSIX: '/' becomes '\'; Windows: nothing to do).
void normalize_separators(char* text);

// ---- Process ----------------------------------------------------------------

// The command-line arguments in internal form. `argv` is what main received;
// the result lives until the process ends. Returns nullptr when memory runs
// out.
char** internal_arguments(int argc, char** argv);

// False when argument `index` of the last `internal_arguments` has a
// character that the internal form cannot hold, so that a best fit or '?'
// stands in its place.
bool argument_exact(int index);

// Prepares the process before any file is opened: descriptors 0, 1 and 2
// are open (on the null device when they were closed, which counts as a
// failed console), a closed pipe on standard output is a failed console
// write rather than a signal, and an interrupt, termination or hang-up
// first removes the claimed temporary archive (claim_temp_file) and
// restores the terminal of a pending question, then ends the process as the
// signal would.
void start_process();

// Writes out buffered console output and ends the process with `code`. A
// temporary archive still claimed is removed first.
[[noreturn]] void exit_process(int code);

// ---- Console --------------------------------------------------------------

// Writes bytes that are ASCII or OEM-code-page text to standard output
// (POSIX: decoded from code page 437 and written as UTF-8; Windows: to a
// console as wide characters decoded from the OEM code page, to a file or
// pipe as they are).
void console_write(const char* bytes, std::size_t length);

// Writes OEM text that comes from a name (of an entry, a file or an
// archive) like `console_write`, except that no byte below 0x20 and no 0x7F
// reaches the console raw: each shows as `control_glyph` of it. POSIX: the
// glyph in UTF-8. Windows: on a console, the glyph through its wide-character
// output; redirected, '?', since the OEM code page has no other byte for it.
void console_write_name(const char* bytes, std::size_t length);

// The character that a console of code page 437 draws for a control byte
// (0x01 to 0x1F, and 0x7F), such as U+263A for 0x01; 0 for any other byte.
char32_t control_glyph(unsigned char byte);

// Writes out what the console holds in its buffer.
void console_flush();

// True when standard output is a terminal (a console window), not a file or
// a pipe.
bool console_is_terminal();

// The width of the terminal that standard output shows on, in columns; 0
// when it is not known.
int console_columns();

// Writes out the buffer; true when any console output has failed so far
// (or standard output was closed when the process started).
bool console_failed();

// Waits for one key press on the terminal itself, without echo and without
// Enter; Ctrl+C arrives as 3. Returns 0 when there is no terminal to read.
int read_key();

// ---- Current directory -------------------------------------------------------

// Copies the current directory (no trailing separator unless it is a root)
// into `buffer`. Returns its length, or 0 when it cannot be read or does not
// fit in `room` bytes with the terminator. `exact` is false when the
// system's path has a character that the internal form cannot hold: the text
// then has a best fit or '?' in its place and may lead to another directory
// or to none.
std::size_t current_directory(char* buffer, std::size_t room, bool& exact);

// ---- Wildcard search ------------------------------------------------------

constexpr std::size_t name_room = 260;

struct FindRecord {
    bool is_directory = false;
    bool is_link = false;    // a symbolic link (or reparse point) to a directory
    std::uint32_t size = 0;  // bytes; 0xFFFFFFFF for files of 4 GiB and more
    char name[name_room] = {};
    // False when the system's name has a character that the internal form
    // cannot hold: `name` then has a best fit or '?' in its place and may
    // lead to another file or to none.
    bool name_exact = true;
};

struct Search;  // opaque

// Starts a search for `pattern`: a directory part (up to the last backslash)
// and a name part that may hold '*' and '?'. A name part without wildcards is
// looked up as the file system names it. Hits come sorted by name, "." and
// ".." included where a wildcard matches them. Returns nullptr when nothing
// matches; otherwise `record` holds the first hit.
Search* find_first(const char* pattern, FindRecord& record);
// Fills `record` with the next hit; false when there is none.
bool find_next(Search* search, FindRecord& record);
void find_close(Search* search);

// True when `directory` (internal form, up to and including its last
// backslash; empty for the current directory) is there but its names
// cannot be read, as when the run lacks the right: a search in it finds
// nothing although it may hold files.
bool directory_unreadable(const char* directory);

// True when `name` matches the wildcard `pattern` ('*' any run, '?' one
// character, ASCII letters ignoring case, "*.*" everything).
bool wildcard_match(const char* pattern, const char* name);

// ---- Files ------------------------------------------------------------------

struct File;  // opaque, buffered

enum class FileMode { Read, Write };  // "rb" and "wb"

File* file_open(const char* path, FileMode mode);
// Reads up to `length` bytes; returns how many were read. A short count alone
// is no error: the end of the file was reached.
std::size_t file_read(File* file, void* buffer, std::size_t length);
// Reads up to `length` bytes at `position` past the file's buffer: its
// position and the bytes it holds stay as they were. For a few bytes here and
// there, where a buffered read would fill the whole buffer each time. Not
// while another thread uses the file. A short count alone is no error.
std::size_t file_read_at(File* file, std::int64_t position, void* buffer, std::size_t length);
std::size_t file_write(File* file, const void* buffer, std::size_t length);
bool file_seek(File* file, std::int64_t position);
std::int64_t file_tell(File* file);
std::int64_t file_length(File* file);  // -1 when unknown
// The stream's error indicator: set by a failed read, write or seek.
bool file_error(File* file);
// Writes the buffer out and brings the file to stable storage; false on error.
bool file_sync(File* file);
// Lets the system start writing to storage what the file (open for writing)
// has handed to it so far, without waiting, so that a later file_sync finds
// most of it written. Cheap to call after every block: it acts only once some
// megabytes are pending. Never fails; file_sync reports any error.
void file_write_behind(File* file);
// Cuts the file (open for writing) to `length` bytes; false on error.
bool file_truncate(File* file, std::int64_t length);
// Closes; false when writing out what was buffered failed.
bool file_close(File* file);

// A fresh file of the program's own in `directory` (internal form, up to and
// including its last backslash; empty for the current directory), open for
// writing and for file_read_at, that no other program opens and that is
// gone once it is closed or the process ends: made without a name where the
// system can (Linux: O_TMPFILE); otherwise on POSIX created new as
// "Ondrell-paths-N.tmp" and unlinked at once, and on Windows created new as
// "Ondrell-paths.tmp" (or "Ondrell-paths-N.tmp" where that is taken),
// hidden, held for this run alone and deleted on closing. nullptr where it
// cannot be made (every name taken, the directory does not allow it); the
// caller then does without it.
File* open_scratch_file(const char* directory);

// Copies up to `length` bytes of `from`, starting at `position`, to the
// current position of `to` (open for writing) inside the system, without the
// bytes passing through the program, where the system can do that (Linux:
// between files of one file system). Returns how many bytes it copied, with
// `to` positioned after them: fewer than `length` when the system cannot copy
// the rest this way or `from` ended, and the caller copies the rest itself
// (Windows: always 0). -1 after an error, which sets the error state of the
// file concerned. The position of `from` is left unspecified.
std::int64_t file_copy_range(File* from, std::int64_t position, File* to, std::int64_t length);

struct FileTime {
    std::int64_t seconds = 0;  // since 1970-01-01 UTC
    std::int32_t nanoseconds = 0;
    bool operator==(const FileTime&) const = default;
};

struct FileTimes {
    FileTime last_access;
    FileTime last_modification;
};

bool file_times(File* file, FileTimes& times);
// Sets the times of the open file itself (never of what a name leads to).
// What is still buffered is written out first, so that no later write moves
// the times; a failure there sets the file's error indicator.
bool set_file_times(File* file, const FileTimes& times);

// ---- File identity and status ---------------------------------------------

// Tells files apart whatever their paths: device and inode (Windows: volume
// serial number and file index).
struct FileIdentity {
    std::uint64_t volume = 0;
    std::uint64_t index = 0;
    bool operator==(const FileIdentity&) const = default;
};

enum class FileKind { Missing, Regular, Directory, Other };  // Other: FIFO, device, socket

struct PathStatus {
    FileKind kind = FileKind::Missing;
    FileIdentity identity;
    std::uint64_t size = 0;
    // The owner-write bit is clear (Windows: the read-only attribute),
    // whoever runs the program.
    bool read_only = false;
};

// The status of what `path` names, symbolic links followed. False when it
// cannot be read; `kind` is Missing then.
bool path_status(const char* path, PathStatus& status);
bool file_identity(File* file, FileIdentity& identity);

// What tells whether a file was written between two looks at it: its
// identity, its length, the time its content last changed and the time its
// status last changed (which moves also when the file is written to behind
// a restored modification time, or gets another name, link or mode).
// Windows: the change time of the file's basic information.
struct FileStamp {
    FileIdentity identity;
    std::uint64_t size = 0;
    FileTime modification;
    FileTime change;
    bool operator==(const FileStamp&) const = default;
};

bool file_stamp(File* file, FileStamp& stamp);
// The stamp of a file opened for reading as it was when it was opened (a
// look that the open made anyway); file_stamp where the open kept none.
bool file_stamp_at_open(File* file, FileStamp& stamp);
// The stamp of what `path` names, symbolic links followed.
bool path_stamp(const char* path, FileStamp& stamp);

enum class LinkTarget { None, Found, Unusable };

// When `path` is a symbolic link to an existing file, writes the full path
// of its final target into `target` (`room` bytes) and returns Found;
// Unusable when the target cannot be given in the internal form or does not
// fit. None for anything else (Windows: always None).
LinkTarget link_target(const char* path, char* target, std::size_t room);

// ---- The temporary archive ---------------------------------------------------

enum class TempClaim {
    Claimed,
    Failed,     // could not be created, or the name holds something that is no temporary archive
    IsArchive,  // the name is (a link to) the file `keep`
};

// Creates `path` fresh, for writing, as this run's temporary archive: never
// through a symbolic link and never over the content of another name. The
// claim is exclusive among the runs that claim the same file: while another
// run holds it, this one waits until that run has put it in place or given
// it up. A file at `path` that no run holds (left by a killed run) is
// removed and replaced, unless it is the file that the path `keep` names
// (when given). What `keep` names is looked at only once the file is held,
// after any wait: the run that was waited for may have put another file
// under that name.
// The claim lasts until put_temp_in_place, discard_temp or the end of the
// process, which removes the file.
File* claim_temp_file(const char* path, const char* keep, TempClaim& outcome);

// Gives the claimed temporary archive `temp` the permission bits of `model`,
// its owner and group where the process may set them, and its extended
// attributes (ACLs among them) that the process may set; or the bits of a
// new file when `model` is nullptr. False when they cannot be set. A file
// system that keeps no modes or attributes has none to copy.
// (Windows: the file gets the discretionary ACL of `model` where it can be
// copied, and keeps the one it inherits otherwise.)
bool copy_permissions(File* temp, File* model);

// Puts the claimed temporary archive at `to` in one step, replacing `to`,
// and ends the claim. False (the claim stays) when the rename fails or what
// the name leads to cannot be told; false, and the claim ends, when the name
// no longer leads to the claimed file (another program put a file of its
// own there, which is left alone).
bool put_temp_in_place(const char* to);

// Removes the claimed temporary archive and ends the claim; false when it
// could not be removed. A file that another program put under the name in
// its place is left alone.
bool discard_temp();

bool remove_file(const char* path);
// Puts `from` in the place of `to` in one step, replacing `to` if it exists.
bool rename_file(const char* from, const char* to);
// Creates one directory level; false when it exists already or cannot be made.
bool create_directory(const char* path);

// ---- Extraction output ------------------------------------------------------
//
// Files are created below a destination directory without following a
// symbolic link (or reparse point) anywhere below it; the destination itself
// is taken as named, links included, since the user chose it. Names are single
// components in internal form, looked up exactly (a '*' or '?' is a
// character, never a pattern).

struct OutputDirectory;  // opaque: an open directory of the output tree

// Opens the existing directory `path` (empty: the current directory),
// following links; nullptr when there is none. `made`: the run has just made
// it, so it holds nothing yet and the names in it are made without being
// looked for first.
OutputDirectory* open_output_directory(const char* path, bool made = false);
// Opens the directory `name` inside `parent`, first creating it when `create`
// is set and nothing has that name; nullptr when it cannot be made or is
// anything but a directory (a link to one included). An existing directory
// is never created again.
OutputDirectory* open_output_subdirectory(OutputDirectory* parent, const char* name, bool create);
void close_output_directory(OutputDirectory* directory);

// False for a name this system cannot create as it is written (Windows: a
// device name such as CON or aux.txt, a name ending in a dot or a space, or
// a character it does not allow in names). POSIX: every name.
bool creatable_name(const char* name);

// What the name `name` in `directory` is now, the link itself for a link.
enum class OutputKind { Absent, RegularFile, Link, Other };  // Other: a directory, FIFO, device or socket
OutputKind output_kind(OutputDirectory* directory, const char* name);

// An output file takes its own name in one step once it is complete: a file
// that was there is replaced, never written into (other names of it keep
// their content), and an interruption leaves the old file or none. A new
// file is made without a name where the system can (Linux: O_TMPFILE) and
// leaves nothing when interrupted. Otherwise, and for a file that replaces
// another, it is written under its directory's temporary name, which an
// interruption may leave besides: "Ondrell-x.tmp" ("Ondrell-y.tmp" for an
// output of that very name). While it is written that file carries a mark
// (POSIX: the sticky bit, the run's owner, one link; Windows: the temporary
// attribute) and is held by the run; a file of that name that carries the
// mark and that no run holds was left by an interrupted run and is removed
// (POSIX: also when a directory of the output tree is opened), while any
// other file of that name is left alone and an output that needs the name
// refused.
struct OutputFile;  // opaque

// Begins the output `name` in `directory`, which must stay open until the
// output ends. Nothing of that name: a new file, and a name taken meanwhile
// is never replaced. With `replace`, also a regular file that is not
// read-only (whose permission bits the new file takes, never a set-user or
// set-group bit) and is not `reading` (the same file, by identity), and a
// link, which is replaced itself (its target is never touched). nullptr for
// anything else (a directory, FIFO, device or socket is never replaced) or
// when the file cannot be made.
OutputFile* begin_output_file(OutputDirectory* directory, const char* name, bool replace, File* reading);
// Where the data goes; times set on it stay with the file.
File* output_stream(OutputFile* output);

enum class OutputEnd {
    Placed,       // the file has its name
    WriteFailed,  // writing the data or closing the file failed
    NotPlaced,    // the file could not be given its permissions or its name
};
// Writes out the data, gives the file its permissions and its name, and
// releases `output`. On WriteFailed and NotPlaced the file is removed and
// the name keeps what it held, except that a failed close after the file
// took its name (WriteFailed) leaves it there as far as it was written.
OutputEnd finish_output_file(OutputFile* output);
// Removes the file being written and releases `output`; nothing for nullptr.
void discard_output_file(OutputFile* output);

// ---- Large buffers -----------------------------------------------------------

// Memory taken from the system in whole pages and given back to it when it
// is freed, for large buffers of changing sizes: the heap would keep the
// holes between them resident. nullptr when there is none.
void* allocate_pages(std::size_t bytes);
// Gives back the pages of a buffer of `bytes` from allocate_pages beyond its
// first `kept` bytes, which stay as they are. Returns the bytes it holds now,
// for free_pages (what was given back may already belong to another buffer).
std::size_t trim_pages(void* pages, std::size_t bytes, std::size_t kept);
// Frees a buffer from allocate_pages of `bytes` (as asked for, or as
// trim_pages returned); nothing for nullptr.
void free_pages(void* pages, std::size_t bytes);

// The system's page of memory, in bytes.
std::size_t memory_page_bytes();
// Gives back the whole pages within the `bytes` at `start`, which lie in a
// buffer from allocate_pages, keeping their addresses: their bytes are lost.
// restore_pages makes them usable again.
void discard_pages(void* start, std::size_t bytes);
// Makes the pages within or touching the `bytes` at `start` usable again
// after discard_pages (what they hold is then unspecified); false when the
// system has no memory for them.
bool restore_pages(void* start, std::size_t bytes);

// Gives the system back what the C library's heap holds of memory freed,
// where it can: after work that took much memory and before work that takes
// much again, so that the two do not add up.
void release_freed_memory();

// ---- Threads ------------------------------------------------------------------

// How many processors this process may run on (its processor affinity); at
// least 1.
int usable_processors();

struct Thread;  // opaque

// Runs `work(argument)` on a new thread; nullptr when no thread can be started.
Thread* start_thread(void (*work)(void*), void* argument);
// Waits until the thread's work has returned, then releases the thread.
void join_thread(Thread* thread);

struct Monitor;  // opaque: a lock with one condition that threads wait for

Monitor* create_monitor();  // nullptr when out of memory
void destroy_monitor(Monitor* monitor);
void monitor_enter(Monitor* monitor);
void monitor_leave(Monitor* monitor);
// Leaves the monitor (entered by the caller) until another thread calls
// monitor_wake_all (or spuriously), then enters it again.
void monitor_wait(Monitor* monitor);
void monitor_wake_all(Monitor* monitor);

// Lets the calling thread sleep for about `milliseconds`.
void sleep_milliseconds(int milliseconds);

}  // namespace platform
