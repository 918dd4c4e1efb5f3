/*
 * Checks, once a file has been read, that its stamp is unchanged and that no bytes lay beyond what
 * was read.
 */
#include "update/source_stamps.h"

bool read_unchanged(platform::File* source, const platform::FileStamp& before, std::uint32_t wanted,
                    std::uint32_t length_read, platform::FileStamp& after) {
    if (!platform::file_stamp(source, after) || !(after == before)) return false;
    return length_read < wanted || after.size <= std::uint64_t{length_read};
}
