// The selected files read and packed ahead, on worker threads where the
// process may use more than one processor, while the rebuild writes them one
// by one in their order. Each worker keeps its deflater and the buffer it
// reads into for its next file; a file done keeps only its block until it is
// written.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>

#include "core/work_ahead.h"
#include "pak/deflate_library.h"
#include "platform/platform.h"

// What reading and packing one selected file gave.
struct PackedFile {
    // Changed: the file was written while it was read, or is longer than
    // its search said; what was read is not stored.
    enum class Outcome { Packed, NotOpened, Changed, ReadError, OutOfMemory, LibraryFailure };
    Outcome outcome = Outcome::Packed;
    platform::FileStamp stamp;      // the file as it was read
    int library_code = 0;           // with LibraryFailure
    std::uint32_t length_read = 0;  // the file's bytes actually read
    std::uint32_t flag = 0;         // the block: its flag, its bytes after the header
    const std::uint8_t* bytes = nullptr;
    std::uint32_t length = 0;
};

class PackingAhead {
public:
    // Files `paths[i]` of the sizes their search gave, deflated at `level`
    // (1 to 9); a null path is a file left out, which reads as not opened.
    // With workers, consecutive small files go to a worker
    // together (core/job_groups.h), so that handing them over costs little
    // against deflating them. Memory: the groups in flight take
    // at most the workers times the largest group and its streams' room (a
    // group being packed counts its bytes and its streams' room, a group
    // packed only its blocks), and each worker keeps at most 1 MiB of buffer
    // between files besides its deflater.
    PackingAhead(const char* const* paths, const std::uint32_t* sizes, int count, int level, int threads);
    PackingAhead(const PackingAhead&) = delete;
    PackingAhead& operator=(const PackingAhead&) = delete;

    // Waits for file `index` (in order); its block stays valid until release.
    const PackedFile& wait_for(int index);
    void release(int index);
    // The bytes of file `index` read so far (it may not have begun yet).
    const std::atomic<std::uint64_t>* progress_of(int index) const {
        return &(files_ ? files_[static_cast<std::size_t>(index)] : lone_file_).bytes_read;
    }

private:
    struct Worker {
        ~Worker() { free_deflater(deflater); }
        Deflater* deflater = nullptr;
        std::unique_ptr<std::uint8_t[]> data;
        std::uint32_t data_room = 0;
    };
    struct FreeBytes {
        void operator()(std::uint8_t* bytes) const;
    };
    // A file's block, cut to its length once packed when files are in
    // flight, so that it holds no more than it will write.
    struct FileSlot {
        PackedFile file;
        std::unique_ptr<std::uint8_t, FreeBytes> block;
        std::uint32_t block_room = 0;
        std::atomic<std::uint64_t> bytes_read{0};
    };

    bool plan_groups(int count);
    static std::uint64_t memory_of(int file, const void* self);
    int first_of(int job) const;
    static bool produce(int job, int slot, int worker, void* self);
    static void drop(int job, int slot, void* self);
    static std::uint64_t cost(int job, const void* self);
    static std::uint64_t kept(int slot, const void* self);
    static bool hold_block(FileSlot& slot, std::uint32_t room);
    static void cut_block(FileSlot& slot);
    void pack(int index, FileSlot& slot, Worker& worker);
    const std::uint8_t* read_file(int index, FileSlot& slot, Worker& worker);

    const char* const* paths_;
    const std::uint32_t* sizes_;
    int level_;
    int threads_;
    // With workers, job j packs files group_starts_[j] to group_starts_[j + 1] - 1;
    // without them, job i packs file i.
    std::unique_ptr<int[]> group_starts_;
    int job_count_ = 0;
    int current_job_ = 0;                     // the job of the file waited for last
    std::unique_ptr<std::uint64_t[]> costs_;  // the memory each job takes while it is packed
    std::uint64_t budget_ = 0;
    std::unique_ptr<FileSlot[]> files_;        // with workers, one per file
    std::unique_ptr<std::uint64_t[]> kept_;    // with workers, per slot: what its group's blocks hold
    FileSlot lone_file_;                       // without them
    Worker workers_[WorkAhead::most_workers];
    std::optional<WorkAhead> work_;  // last: its workers stop before the slots go
};
