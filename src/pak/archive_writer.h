// Writing an archive into a file open for writing and seeking: the header
// and directory at its start, and the data blocks one after another, each
// written whole or in parts. A deflated stream written in pieces gets its
// header, the pieces in order and the trailer of their joined Adler-32
// values; its block header's length is written once the stream's length is
// known. Nothing here prints or ends the run: every write returns its
// outcome for the caller to report.
#pragma once

#include <cstdint>

#include "pak/format.h"
#include "pak/pieced_stream.h"
#include "platform/platform.h"

enum class WriteOutcome {
    Written,
    WriteError,       // the file's error indicator is set, or a seek failed
    PastFormatLimit,  // the block would end past the largest offset the format holds; nothing was written
};

class ArchiveWriter {
public:
    // `file` is not owned: whoever opened it closes it.
    explicit ArchiveWriter(platform::File* file) : file_(file) {}

    platform::File* file() const { return file_; }

    // The header (with `count` entries) at the file's start; the records
    // follow, each with write_record, and end_directory says whether all of
    // it was written. The blocks are written after the directory.
    WriteOutcome begin_directory(std::int32_t count);
    void write_record(const char* stored_name, std::int32_t name_len, std::uint32_t size, std::uint32_t offset);
    WriteOutcome end_directory();

    // A whole block at the current position: the flag, for a deflated block
    // the stream's length, then the `length` bytes.
    WriteOutcome write_block(std::uint32_t flag, const std::uint8_t* bytes, std::uint32_t length);

    // A block in parts at the current position. A stored block: its flag,
    // then its bytes in any number of add_bytes. A deflated stream: the flag,
    // room for the length and the stream's header; then its pieces in order
    // (pieced_stream.h); finish_block adds the trailer and writes the length.
    WriteOutcome begin_stored_block();
    WriteOutcome begin_stream(int level);
    WriteOutcome add_bytes(const std::uint8_t* bytes, std::uint32_t length);
    WriteOutcome add_piece(const std::uint8_t* bytes, std::uint32_t length, std::uint32_t adler,
                           std::uint32_t plain_length);
    WriteOutcome finish_block();
    // Cuts the block being written off the file again, leaving the file
    // positioned where the block began.
    WriteOutcome take_back_block();

    // Where the block last begun (whole or in parts) starts: its offset for
    // the directory. -1 before any.
    std::int64_t block_offset() const { return block_offset_; }
    // Whether `bytes` more fit before the largest offset the format holds.
    WriteOutcome room_for(std::int64_t bytes) const;

private:
    WriteOutcome begin_block(const std::uint8_t* header, std::uint32_t length);
    WriteOutcome checked() const;

    platform::File* file_;
    std::int64_t block_offset_ = -1;
    bool streaming_ = false;  // a deflated stream in pieces is being written
    PiecedAdler adler_;
};
