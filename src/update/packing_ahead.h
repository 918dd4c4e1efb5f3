// The selected files read and packed ahead, on worker threads where the
// process may use more than one processor, while the rebuild writes them one
// by one in their order. Each file's buffers are reused for the file that
// takes its place.
#pragma once

#include <cstdint>
#include <memory>

#include "core/work_ahead.h"
#include "pak/deflate_library.h"

// What reading and packing one selected file gave.
struct PackedFile {
    enum class Outcome { Packed, NotOpened, ReadError, OutOfMemory, LibraryFailure };
    Outcome outcome = Outcome::Packed;
    int library_code = 0;           // with LibraryFailure
    std::uint32_t length_read = 0;  // the file's bytes actually read
    std::uint32_t flag = 0;         // the block: its flag, its bytes after the header
    const std::uint8_t* bytes = nullptr;
    std::uint32_t length = 0;
};

class PackingAhead {
public:
    // Files `paths[i]` of the sizes their search gave, packed at `level` (0
    // stores). Memory: the files in flight take at most `threads` times the
    // largest file and its stream's room (a file larger than that alone goes
    // alone), and the slots keep at most 1 MiB each of buffers between files.
    PackingAhead(const char* const* paths, const std::uint32_t* sizes, int count, int level, int threads);
    PackingAhead(const PackingAhead&) = delete;
    PackingAhead& operator=(const PackingAhead&) = delete;

    // Waits for file `index` (in order); its block stays valid until release.
    const PackedFile& wait_for(int index);
    void release(int index);

private:
    struct Slot {
        ~Slot() { free_deflater(deflater); }
        PackedFile file;
        std::unique_ptr<std::uint8_t[]> data;
        std::uint32_t data_room = 0;
        std::unique_ptr<std::uint8_t[]> stream;
        std::uint32_t stream_room = 0;
        Deflater* deflater = nullptr;
    };

    static void produce(int job, int slot, void* self);
    static std::uint64_t cost(int job, const void* self);
    void pack(int index, Slot& slot);

    const char* const* paths_;
    const std::uint32_t* sizes_;
    int level_;
    std::unique_ptr<std::uint64_t[]> costs_;  // the memory each file takes
    std::uint64_t budget_ = 0;
    Slot slots_[WorkAhead::most_slots_with_budget];
    WorkAhead work_;  // last: its workers stop before the slots go
};
