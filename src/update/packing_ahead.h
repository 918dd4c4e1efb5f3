// The selected files read and packed ahead, on worker threads where the
// process may use more than one processor, while the rebuild writes them one
// by one in their order. A file of up to `stream_piece_bytes` is read and
// packed whole; a larger one is read and packed in pieces of that size
// (pak/pieced_stream.h), each piece a job of its own on any worker, and
// written piece by piece as one stream. Each worker keeps one compressor;
// the jobs in flight and the blocks packed and not yet written stay within a
// budget of bytes, whatever the files' sizes.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>

#include "core/large_buffer.h"
#include "core/work_ahead.h"
#include "pak/pieced_stream.h"
#include "platform/platform.h"

class PathSpill;

// What reading and packing one selected file, or one piece of a file in
// pieces, gave.
struct PackedFile {
    // Changed: the file was written while it was read, or is longer than
    // its search said; what was read is not stored.
    enum class Outcome { Packed, NotOpened, Changed, ReadError, OutOfMemory, LibraryFailure };
    Outcome outcome = Outcome::Packed;
    platform::FileStamp stamp;            // the file as it was read
    int library_code = 0;                 // with LibraryFailure
    std::uint32_t length_read = 0;        // the file's (the piece's) bytes actually read
    std::uint32_t flag = 0;               // a whole file's block: its flag, its bytes after the header
    const std::uint8_t* bytes = nullptr;  // a piece: its bytes of the stream
    std::uint32_t length = 0;
    // For a file in pieces, what wait_for gives: how many pieces it is
    // planned in (nothing is read yet). 0 for a file packed whole.
    std::uint32_t pieces = 0;
    // For a piece: the Adler-32 of its plain bytes, and whether it ends the
    // stream (the planned last piece, or one that found the file's end).
    std::uint32_t adler = 1;
    bool last = false;
};

// The files above this size are packed in pieces.
constexpr std::uint32_t largest_whole_file = stream_piece_bytes;

class PackingAhead {
public:
    // Files `paths[i]` of the sizes their search gave, deflated at `level`
    // (1 to 9); a null path is a file left out, which reads as not opened.
    // With workers, consecutive small files go to a worker together
    // (core/job_groups.h), so that handing them over costs little against
    // deflating them. `held`: the bytes that the update's tables and the old
    // archive's directory take meanwhile; the budget shrinks by them. With
    // `spill` (one that spilled them), the paths are out of memory until
    // brought in (with the job that opens their file, which is charged for
    // them).
    PackingAhead(const char* const* paths, const std::uint32_t* sizes, int count, int level, int threads,
                 std::uint64_t held = 0, PathSpill* spill = nullptr);
    // False when the tables of the work could not be had: nothing is packed.
    bool planned() const { return planned_; }
    PackingAhead(const PackingAhead&) = delete;
    PackingAhead& operator=(const PackingAhead&) = delete;

    // Waits for file `index` (in order); its block stays valid until
    // release. For a file in pieces it waits for nothing and says how many
    // pieces there are.
    const PackedFile& wait_for(int index);
    // Piece `piece` of file `index`, which is in pieces, in order; it stays
    // valid until release_piece.
    const PackedFile& wait_for_piece(int index, std::uint32_t piece);
    void release_piece(int index, std::uint32_t piece);
    // Lets the file go; of a file in pieces, also the pieces not yet released.
    void release(int index);
    // The bytes of file `index` read so far (it may not have begun yet).
    const std::atomic<std::uint64_t>* progress_of(int index) const {
        return &progress_[static_cast<std::size_t>(index)];
    }

    // What packing takes besides the program: the budget of the jobs in
    // flight and the workers' packers, for `threads` workers at `level`,
    // beside `held` bytes that the update's tables and directories already
    // take. It shrinks by what they hold, but always leaves one piece in
    // flight.
    static std::uint64_t budget_for(int level, int threads, std::uint64_t held = 0);
    // How many of `threads` workers have room for their packers at `level`
    // beside `held` bytes of tables and the largest job, `largest_job`.
    static int workers_for(int level, int threads, std::uint64_t held = 0,
                           std::uint64_t largest_job = ~std::uint64_t{0});
    // What the packing keeps for each selected file besides the slots of
    // the jobs in flight.
    static constexpr std::uint64_t bytes_per_file = sizeof(std::atomic<std::uint64_t>) + 2 * sizeof(int);

private:
    struct Worker {
        ~Worker() { free_piece_packer(packer); }
        PiecePacker* packer = nullptr;
        LargeBuffer data;
        // The sample of the whole file that the piece in `data` is weighed
        // on, where the file held all of it.
        std::array<std::uint8_t, weighing_sample_bytes> whole_sample{};
        bool whole_sample_read = false;
    };
    // A file's block, or a piece's bytes, cut to their length once packed,
    // so that they hold no more than they will write.
    struct FileSlot {
        PackedFile file;
        LargeBuffer block;
    };
    // What the job done into a slot holds until it is released: a job of
    // one file or one piece in `one`, a group of files in `group` (taken
    // while the job is done, so that only the jobs in flight hold them). A
    // job short of memory leaves its failure in `one`, for each of its files.
    struct JobSlot {
        FileSlot one;
        std::unique_ptr<FileSlot[]> group;
    };
    // Job j packs files first_file to end_file - 1 whole, or piece `piece`
    // of file first_file.
    static constexpr std::uint32_t whole = 0xFFFFFFFFu;
    struct Job {
        int first_file = 0;
        int end_file = 0;
        std::uint32_t piece = whole;
    };

    bool plan_jobs(int count, bool grouped);
    static std::uint64_t memory_of(int file, const void* self);
    static bool produce(int job, int slot, int worker, void* self);
    static void drop(int job, int slot, void* self);
    static void rest(int job, void* self);
    static std::uint64_t cost(int job, const void* self);
    static std::uint64_t kept(int slot, const void* self);
    static void cut_block(LargeBuffer& block, PackedFile& packed);
    FileSlot& result_of(int index);
    bool ready(Worker& worker);
    void pack(int index, FileSlot& slot, Worker& worker);
    bool pack_piece_of(int index, std::uint32_t piece, int job, FileSlot& slot, Worker& worker);
    void guess_rooms(int count);
    bool read_sample(int index, std::uint8_t* sample) const;
    bool read_part(int index, std::uint64_t offset, std::uint32_t wanted, bool to_end, PackedFile& packed,
                   Worker& worker, std::atomic<std::uint64_t>& progress, bool with_whole_sample = false);
    bool read_whole_sample(int index, platform::File* source, std::uint64_t offset, std::uint32_t length_read,
                           Worker& worker);
    int job_of(int index) const { return file_jobs_[static_cast<std::size_t>(index)]; }
    const char* path_of(int index) const;
    std::uint32_t pieces_of(int index) const;

    const char* const* paths_;
    PathSpill* spill_;
    const std::uint32_t* sizes_;
    int level_;
    int threads_;
    std::unique_ptr<Job[]> jobs_;
    std::unique_ptr<int[]> file_jobs_;  // per file: its (first) job
    // Per job: the memory it takes while it is packed; of a piece, its bytes
    // and the room its stream is given.
    std::unique_ptr<std::uint64_t[]> costs_;
    int job_count_ = 0;
    bool planned_ = false;
    std::uint32_t pieces_released_ = 0;  // of the file in pieces being written
    std::uint64_t budget_ = 0;
    std::unique_ptr<std::atomic<std::uint64_t>[]> progress_;  // per file: its bytes read
    PackedFile in_pieces_;                                    // what wait_for gives for a file in pieces
    std::unique_ptr<JobSlot[]> slots_;                        // per slot of the work
    std::unique_ptr<std::uint64_t[]> kept_;                   // per slot: what its job holds
    Worker workers_[WorkAhead::most_workers];
    std::optional<WorkAhead> work_;  // last: its workers stop before the slots go
};
