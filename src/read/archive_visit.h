// The loop of the reading commands over every archive that the archive
// argument names and every entry that the masks select.
#pragma once

#include <cstdint>

#include "pak/reader.h"
#include "read/entry_stream.h"

// A reading command: its heading (one "%s" for the archive's path) and what
// it does with each selected entry. With `loads_data` the entry's progress
// line is shown and its data loaded before the action runs; without, the
// action gets no data. The data of a large entry comes as a stream instead
// (`stream` is not nullptr): the action reads it piece by piece, or drains
// it, and tells its outcome; a data error that the stream meets counts as
// the entry's. With `reports_corruption` an archive in which some
// entry's data was bad ends with the message of a corrupted archive.
struct ReadCommand {
    const char* heading;
    bool loads_data;
    bool reports_corruption;
    // The action writes each entry's data out: its progress counts the
    // writing besides the loading.
    bool writes_output = false;
    // The action needs only whether each entry's data is whole and good, not
    // the data: it gets no bytes nor stream, only the outcome.
    bool needs_outcome_only = false;
    void (*per_entry_action)(const PakEntry& entry, const EntryData& data, EntryStream* stream) = nullptr;
    // When set, called instead of `per_entry_action` (without data): an
    // action that reads what it needs of the entry's block itself.
    void (*block_action)(ArchiveReader& reader, const PakEntry& entry) = nullptr;
    // When set, called after the walk of an archive, before its summary.
    void (*after_walk)() = nullptr;
};

// Searches for the archives that the archive argument names (as typed, then
// with ".pak" appended) and visits every one that is not a directory; ends
// the run when nothing is found.
void visit_archives(const ReadCommand& command);
