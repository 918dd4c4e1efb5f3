// What the add loop (update/add_files.h) asks of a source of blocks: the
// block of each selected file in turn, in the files' order. A source tells
// what it has for the next file before anything is written, then has the
// archive's writer (pak/archive_writer.h) write the block at the end of the
// temporary archive; how the block was made (copied as it is, packed ahead
// on other threads, whole or in pieces) is its own business.
//
// A source is a class with these members, for file `index`, called in this
// order for each file:
//   void start_meter(int index);            starts the progress meter for the file
//   SourceBlock next(int index);            what the source has for the file
//   WrittenBlock write(ArchiveWriter& to);  when next was Ready: writes the block
//   void done(int index);                   lets go what the file held
// A read or write error while writing ends the run through `fatal`, and so
// does a block that would end past the format's largest offset.
#pragma once

#include <cstdint>

#include "pak/archive_writer.h"
#include "platform/platform.h"

struct SourceBlock {
    // Changed: the file was written while it was read, or is longer than its
    // search said; what was read is not stored.
    enum class Outcome { Ready, NotOpened, Changed, ReadError, OutOfMemory, LibraryFailure };
    Outcome outcome = Outcome::Ready;
    int library_code = 0;  // with LibraryFailure: the deflate library's code
    // With Ready: what the block takes, header included; for a stream written
    // in pieces, whose length is known only at its end, the least it takes.
    std::int64_t block_bytes = 0;
};

struct WrittenBlock {
    // The file changed while it was written: the block is no copy of any one
    // state of it, and is taken back (the writer still knows where it began).
    bool changed = false;
    // A file written in parts could not be opened again for a later part:
    // the block is taken back and the file reported as not opened.
    bool not_opened = false;
    std::uint32_t length_read = 0;  // a file that turned out shorter is stored as far as it was read
    platform::FileStamp stamp;      // the file as it was read
};
